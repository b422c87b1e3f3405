// Export, import, autosave and the manual save, all on the dump worker.
#include "app/main_form.h"

#include "core/logging.h"
#include "dump/dump_worker.h"
#include "dump/save_dump.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <cerrno>
#include <new>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vell {

void MainForm::dump_started()
{
    ++dumps_pending_;
    set_status(Outcome::working);
}

void MainForm::dump_ended()
{
    if (--dumps_pending_ > 0)
        return;
    flash_status(Outcome::working);
    if (quit_after_dumps_)
        end_event_loop();
}

void MainForm::save_or_tell(std::string_view name, std::string failure, bool with_reason)
{
    std::string path = paths_.dump_path(name);
    dump_started();
    // The snapshot is a copy of pointers: captures from now on are not in it.
    dumps_->save(path, engine_->history().to_list(), engine_->paste_list(),
                 [this, path, failure, with_reason](bool ok, const std::string& reason) {
                     QMetaObject::invokeMethod(
                         this,
                         [this, ok, path, failure, with_reason, reason] {
                             if (!ok)
                                 show_message(with_reason ? failure + "\n" + path + ": " + reason : failure);
                             dump_ended();
                         },
                         Qt::QueuedConnection);
                 });
}

// Asks for a dump file, starting in the data folder; empty when cancelled.
std::string MainForm::ask_dump_file(bool save)
{
    QFileDialog dlg(this);
    dlg.setObjectName(save ? "save_file" : "open_file");
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setNameFilter(save ? "Vellichorandium files (*.Vellichorandium)"
                           : "Vellichorandium files (*.old *.Vellichorandium)");
    dlg.setDirectory(QString::fromStdString(paths_.data_dir));
    dlg.setDefaultSuffix("Vellichorandium");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first().toStdString();
}

void MainForm::b_exportClick()
{
    engine_->mark_active_list(false);
    std::string path = ask_dump_file(true);
    if (!path.empty())
        save_or_tell(path, "Export error!");
}

void MainForm::b_importClick()
{
    engine_->mark_active_list(false);
    std::string path = ask_dump_file(false);
    if (!path.empty())
        import_dump(path);
}

void MainForm::load_dump_then(const std::string& path, bool as_history,
                              std::function<void(DumpLists&, SharedItems&, RepeatIndex&)> apply)
{
    // The whole file is read first: a file that is not a dump, or is cut
    // short, changes nothing. The history's chunks and repeat index are made
    // on the worker too: at a million items they are the longest part after
    // the reading (the chunks alone took 70 ms of the GUI thread).
    struct Loaded {
        std::optional<DumpLists> lists;
        SharedItems history;
        RepeatIndex index;
        bool no_memory = false;
    };
    dump_started();
    dumps_->load(path, [this, as_history, apply = std::move(apply)](std::optional<DumpLists> read) {
        auto loaded = std::make_shared<Loaded>();
        loaded->lists = std::move(read);
        if (loaded->lists && as_history) {
            try {
                loaded->history = SharedItems(std::move(loaded->lists->history));
                loaded->index.rebuild(loaded->history);
            } catch (const std::bad_alloc&) {
                qCWarning(lcFiles) << "not enough memory to index the imported history";
                loaded->index.clear();
                loaded->history = {};
                loaded->lists.reset(); // let go of here, not on the GUI thread
                loaded->no_memory = true;
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, loaded, apply] {
                if (loaded->no_memory)
                    show_message("Import error!\nNot enough memory for the imported items; the lists are unchanged.");
                else if (!loaded->lists)
                    show_message("Import error!");
                else
                    apply(*loaded->lists, loaded->history, loaded->index);
                dump_ended();
            },
            Qt::QueuedConnection);
    });
}

void MainForm::import_dump(const std::string& path)
{
    load_dump_then(path, true, [this](DumpLists& lists, SharedItems& history, RepeatIndex& index) {
        auto old = engine_->replace_lists(std::move(history), std::move(lists.paste_list), std::move(index));
        // Freeing a big history takes a while: the worker does it.
        dumps_->release({old.first.take_all(), std::move(old.second)});
    });
}

void MainForm::save_exit_dump()
{
    if (!engine_->history_changed() || !c.c_saveexit->isChecked())
        return;
    if (!unattended_) {
        save_or_tell(lastclose_file_name, "Save on exit error!", false);
        return;
    }
    // Nobody can free the data folder before the end: the dump is tried once
    // more beside it, then in the temp folder, under a name that tells why.
    namespace fs = std::filesystem;
    const std::string rescued = "LASTCLOSE.rescued.Vellichorandium";
    fs::path data(paths_.data_dir);
    if (!data.has_filename())
        data = data.parent_path();
    // Last, the shared temp folder, under a name made when it is needed ("").
    save_first_of({paths_.dump_path(lastclose_file_name), (data.parent_path() / rescued).string(), std::string()}, 0,
                  engine_->history().to_list(), engine_->paste_list());
}

namespace {

// A new file of this user's in the shared temp folder, under a name nobody
// can foresee or take first; "" when none could be made.
std::string fresh_rescue_file()
{
    constexpr std::string_view suffix = ".Vellichorandium";
    std::string name = QDir::tempPath().toStdString() + "/LASTCLOSE.rescued.XXXXXX" + std::string(suffix);
    const int fd = ::mkstemps(name.data(), int(suffix.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

} // namespace

void MainForm::save_first_of(std::vector<std::string> paths, size_t i, entry_list history, entry_list paste_list)
{
    if (paths[i].empty() && (paths[i] = fresh_rescue_file()).empty()) {
        show_message("Save on exit error!\n" + QDir::tempPath().toStdString() + ": " + std::strerror(errno));
        return;
    }
    dump_started();
    dumps_->save(paths[i], history, paste_list,
                 [this, paths, i, history, paste_list](bool ok, const std::string& reason) {
                     QMetaObject::invokeMethod(
                         this,
                         [this, paths, i, history, paste_list, ok, reason] {
                             if (!ok) {
                                 show_message("Save on exit error!\n" + paths[i] + ": " + reason);
                                 if (i + 1 < paths.size())
                                     save_first_of(paths, i + 1, history, paste_list);
                             } else if (i > 0) {
                                 // The empty file that held the name is no earlier save.
                                 if (paths[i].find("/LASTCLOSE.rescued.") != std::string::npos && i + 1 == paths.size())
                                     ::unlink((paths[i] + std::string(predecessor_suffix)).c_str());
                                 show_message("The history was saved to " + paths[i] + " instead.");
                             }
                             dump_ended();
                         },
                         Qt::QueuedConnection);
                 });
}

void MainForm::t_autosaveTimer()
{
    if (!engine_->history_changed())
        return;
    save_or_tell(autosave_file_name, "Autosave error!");
}

void MainForm::menu_saveClick()
{
    save_or_tell(manual_file_name, "Manual save error!");
}

} // namespace vell
