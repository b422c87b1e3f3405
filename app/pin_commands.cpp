// The shelf of pinned items seen from the window: the commands from outside
// and taking a pinned item.
#include "app/main_form.h"

#include "app/command_server.h"
#include "app/picker.h"
#include "app/remote_commands.h"
#include "viewer/code_page.h"
#include "dump/dump_worker.h"

namespace vell {

// For both file commands an empty path means that no file was chosen, and nothing is started.
void MainForm::wire_pins()
{
    connect(c.menu_pins, &QAction::triggered, this, &MainForm::menu_pinsClick);
    connect(c.menu_exportpins, &QAction::triggered, this, [this] {
        if (const std::string path = ask_dump_file(true); !path.empty())
            export_pins(path);
    });
    connect(c.menu_importpins, &QAction::triggered, this, [this] {
        if (const std::string path = ask_dump_file(false); !path.empty())
            import_pins(path);
    });
}

void MainForm::export_pins(const std::string& path)
{
    // Read back in order, the last item ends on top of the shelf.
    const entry_list& pins = engine_->pins();
    // The shelf runs top first, so A, B, C is written as C, B, A. The list is a copy, so the shelf
    // may change while the file is being written.
    entry_list history(pins.rbegin(), pins.rend());
    dump_started();
    // The result is queued to the GUI thread before it touches the window. dump_ended follows on
    // success and on failure, to match the dump_started above.
    dumps_->save(path, std::move(history), {}, [this, path](bool ok, const std::string& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, ok, path, reason] {
                if (!ok)
                    show_message("Export error!\n" + path + ": " + reason);
                dump_ended();
            },
            Qt::QueuedConnection);
    });
}

// Only the history list of the file is used; its items are added to the shelf, and an open picker
// is refreshed.
void MainForm::import_pins(const std::string& path)
{
    load_dump_then(path, false, [this](DumpLists& lists, SharedItems&, RepeatIndex&) {
        engine_->add_pins(lists.history);
        pins_changed_here();
    });
}

// The mode is set before opening, because the picker reads it when it gathers its items. If the
// picker is already open, neither its mode nor its rows change.
void MainForm::menu_pinsClick()
{
    if (ensure_picker()->isVisible())
        return;
    picker_->set_pins_only(true);
    menu_pickClick();
}

// Compares by identity, not content. The index is looked up when a command arrives, since the
// shelf may have changed after the picker's rows were made; -1 means the item is no longer pinned.
int MainForm::pin_index_of(const entry* item) const
{
    const auto& pins = engine_->pins();
    for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].get() == item)
            return int(i);
    return -1;
}

void MainForm::pins_changed_here()
{
    if (picker_ && picker_->isVisible())
        picker_->refresh();
}

// An item that has already left the shelf is not unpinned again, but the picker is still refreshed
// and so stops showing it as pinned.
void MainForm::pick_toggle_pin(const entry_ptr& item, bool pinned)
{
    if (pinned) {
        if (const int i = pin_index_of(item.get()); i >= 0)
            engine_->unpin(size_t(i));
    } else {
        engine_->pin(item);
    }
    pins_changed_here();
}

void MainForm::pick_move_pin(const entry_ptr& item, int step)
{
    // The test for i comes first, as -1 turned into size_t would be a huge index. A move that
    // changes nothing causes no refresh.
    if (const int i = pin_index_of(item.get()); i >= 0 && engine_->move_pin(size_t(i), step))
        pins_changed_here();
}

command_reply MainForm::pin_selected()
{
    const int i = engine_->selected(false);
    const auto& h = engine_->history();
    if (i < 0 || i >= int(h.size()))
        return command_reply::refuse("no item is selected in the history");
    engine_->pin(h[size_t(i)]);
    pins_changed_here();
    return {};
}

// One line for each pin, counted from 1 as take_pin expects. Line breaks inside a caption become
// spaces, so each item keeps to one line; an empty shelf gives an empty text.
std::string MainForm::pins_text() const
{
    std::string text;
    const auto& pins = engine_->pins();
    for (size_t i = 0; i < pins.size(); ++i) {
        // As the list box shows it: bytes that are no UTF-8 read as Windows-1252.
        std::string caption = caption_to_display(caption_of(*pins[i])).toStdString();
        for (char& ch : caption)
            if (ch == '\n' || ch == '\r')
                ch = ' ';
        if (i)
            text += '\n';
        text += std::to_string(i + 1) + " " + caption;
    }
    return text;
}

command_reply MainForm::take_pin(const std::string& number)
{
    const auto n = parse_item_number(number);
    const size_t count = engine_->pins().size();
    // Numbers run from 1 to count. With three pins, "5" is refused with "no pinned item 5: there
    // are 3 pinned items".
    if (!n || *n < 1 || *n > count)
        return command_reply::refuse(
            "no pinned item " + number + ": " +
            (count == 0 ? std::string("nothing is pinned")
                        : "there " + std::string(count == 1 ? "is 1" : "are " + std::to_string(count)) +
                              (count == 1 ? " pinned item" : " pinned items")));
    take_pinned(engine_->pins()[*n - 1], false);
    return {};
}

void MainForm::take_pinned(const entry_ptr& item, bool plain_text)
{
    // The history's own copy is taken as any history item is, so the
    // selection follows it; a pin the history has lost goes as it is.
    const auto& h = engine_->history();
    // Searches from the newest item down and compares content, so of several equal copies the
    // newest is taken. The decrement inside the test lets the unsigned index reach 0 and skips an
    // empty history.
    for (size_t i = h.size(); i-- > 0;) {
        const entry& e = *h[i];
        if (ClipEngine::same_blocks(e, *item)) {
            // The list and the row are set before taking, because take has no argument and works
            // on what is selected.
            engine_->mark_active_list(false);
            engine_->select(false, int(i));
            list_click(false);
            if (plain_text)
                engine_->take_text(e);
            else
                engine_->take();
            return;
        }
    }
    if (plain_text) {
        engine_->take_text(*item);
        return;
    }
    set_status(Outcome::working);
    engine_->put_entry_on_clipboard(*item);
    flash_status(Outcome::working);
}

} // namespace vell
