// The picker under a window manager: opened by Win+Ctrl+H pressed with
// xdotool, driven by keys the way a user types them, read back with xclip,
// and pasting into a line edit of another program of ours.

#define QTEST_QPA_MOUSE_HANDLING
#include "app_support.h"

#include "app/picker.h"
#include "app/spin_edit.h"
#include "core/entry.h"

#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vell;
using namespace vell::test;

namespace {

// Each element of the list is one key or chord such as "ctrl+p", pressed in order with 20 ms
// between them. The presses go to whichever window has the focus and are handled later, so callers
// poll for the effect with wait_until.
void keys(const QStringList& k)
{
    run("xdotool", QStringList{"key", "--delay", "20"} + k);
}

// The text goes to the focused window, so the filter must have the focus first; open_by_hotkey
// waits for that.
void type(const QString& text)
{
    run("xdotool", {"type", "--delay", "20", text});
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, which then fails the caller's find.
std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program of ours with one line edit; what it holds comes on its output.
struct PasteTarget {
    QProcess p;
    // Everything read so far. Reading drains the process's buffer, so "ready" and later lines
    // would be lost between polls if they weren't gathered here.
    QByteArray out;

    // Returns once the window has the focus, or after the waits run out, so a picker opened next
    // finds this window as the focused one.
    PasteTarget()
    {
        p.start(VELL_PASTE_TARGET, {});
        p.waitForStarted();
        EXPECT_TRUE(wait_until([&] { return read().contains("ready"); }, 15000));
        // The window manager gives a new window the focus.
        EXPECT_TRUE(wait_until([&] { return focused_name() == "paste target"; }, 15000));
    }
    // Waits for the process to end, so that leaving a scope is enough for a test to get rid of the
    // target.
    ~PasteTarget()
    {
        p.kill();
        p.waitForFinished();
    }
    QByteArray read()
    {
        out += p.readAllStandardOutput();
        return out;
    }
    // The line edit's text: its last line of output.
    QByteArray text()
    {
        // A finished line ends in a newline, so the last piece of the split is empty or half
        // written and the one before it counts. "ready\nfirst\n" splits into "ready", "first" and
        // "", giving "first".
        const QList<QByteArray> lines = read().split('\n');
        return lines.size() >= 2 ? lines[lines.size() - 2] : QByteArray();
    }
    // getwindowfocus hands its window to getwindowname within the one xdotool call; the name comes
    // with a newline, which is trimmed.
    static QByteArray focused_name() { return run("xdotool", {"getwindowfocus", "getwindowname"}).trimmed(); }
};

// The references are bound in the order they are declared: fx owns the form, and form must be set
// before c and picker are taken from it.
struct PickerTest : ::testing::Test {
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();
    Picker& picker = *form.picker();

    PickerTest()
    {
        // The full window would take the focus from the programs we paste into.
        c.b_close->click();
    }

    // Copies one text at a time and waits for the list to grow by exactly one, so that no copy
    // replaces another before it is captured. The texts must be new to the history and fit its
    // limit, as a repeat doesn't raise the count.
    void copy_all(const QList<QByteArray>& texts)
    {
        for (const QByteArray& t : texts) {
            const int n = c.list->count();
            xclip_copy(t);
            ASSERT_TRUE(wait_until([&] { return c.list->count() == n + 1; })) << t.toStdString();
        }
    }
    // Being visible is not enough: keys sent before the filter has the focus would land in another
    // window. The long message tells which window had it instead.
    void open_by_hotkey()
    {
        keys({"super+ctrl+h"});
        ASSERT_TRUE(wait_until([&] { return picker.isVisible(); }));
        ASSERT_TRUE(wait_until([&] { return picker.filter()->hasFocus(); }))
            << "focus on \"" << PasteTarget::focused_name().toStdString() << "\", picker active "
            << picker.isActiveWindow() << ", visible " << picker.isVisible() << ", active window "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    }
    // The captions of the rows once every result has arrived.
    QStringList rows()
    {
        // The search fills the model bit by bit, so reading before it is done could give a partial
        // list. On a timeout the test is marked failed and the rows found so far are still
        // returned.
        EXPECT_TRUE(wait_until([&] { return picker.search_done(); }));
        QStringList out;
        for (int i = 0; i < picker.model()->rowCount(); ++i)
            out << picker.model()->index(i).data().toString();
        return out;
    }
    QString excerpt(int row) { return picker.model()->index(row).data(PickModel::ExcerptRole).toString(); }
    // With nothing selected the index is invalid and this is -1, which FilterTable expects when no
    // item matches.
    int row() const { return picker.list()->currentIndex().row(); }
    ::testing::AssertionResult clipboard_is(const QByteArray& want, const QString& target = {})
    {
        // The clipboard changes hands between processes, so it is polled for up to three seconds;
        // got keeps the last reading for the failure message.
        QByteArray got;
        if (wait_until([&] { return (got = xclip_paste(target)) == want; }, 3000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "clipboard: \"" << got.toStdString() << "\"";
    }
};

TEST_F(PickerTest, OpensByHotkeyAtThePointerNewestFirstAndMovesWithTheKeys)
{
    QList<QByteArray> texts;
    for (int i = 0; i < 40; ++i)
        texts << "item " + QByteArray::number(i);
    copy_all(texts);

    // The pointer is far to the right and low down, so a picker placed at it has to be pushed back
    // to fit. Its right edge then coincides with the screen's.
    run("xdotool", {"mousemove", "1270", "1010"});
    open_by_hotkey();
    EXPECT_TRUE(picker.windowFlags() & Qt::Popup);
    const QRect screen = picker.screen()->geometry();
    EXPECT_TRUE(screen.contains(picker.frameGeometry())) << "kept on the screen";
    EXPECT_EQ(picker.geometry().right(), screen.right());

    const QStringList r = rows();
    // Must stop the test here, because front() and back() are not allowed on an empty list.
    ASSERT_EQ(r.size(), 40);
    EXPECT_EQ(r.front(), ":item 39");
    EXPECT_EQ(r.back(), ":item 0");
    EXPECT_EQ(row(), 0);
    EXPECT_EQ(picker.model()->index(0).data(PickModel::TagsRole).toString(), "TXT");
    EXPECT_EQ(picker.model()->index(0).data(PickModel::TimeRole).toString().toStdString(),
              time_text(picker.model()->item(0)->time));

    // The steps build on each other, starting at row 0 of 40. Up stays at 0, and End reaches 39. A
    // row of -1 stands for Page Down, whose landing row depends on the height of the list, so
    // anything beyond row 2 will do.
    struct Step {
        const char* key;
        int row;
    } steps[] = {{"Up", 0}, {"Down", 1}, {"Down", 2}, {"End", 39}, {"Home", 0}, {"Next", -1}, {"Prior", 0}};
    for (const Step& s : steps) {
        keys({s.key});
        if (s.row >= 0)
            EXPECT_TRUE(wait_until([&] { return row() == s.row; })) << s.key << " at " << row();
        else
            EXPECT_TRUE(wait_until([&] { return row() > 2; })) << s.key << " at " << row();
    }
    EXPECT_TRUE(picker.filter()->text().isEmpty()) << "moving types nothing";

    // Escape closes it and changes nothing.
    keys({"Down", "Escape"});
    // Down had moved the selection to "item 38", so a clipboard that still holds "item 39" shows
    // that Escape took nothing.
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is("item 39"));
    EXPECT_EQ(c.list->count(), 40);
    // The main list runs oldest first, the reverse of the picker, so its row 39 is the newest
    // item.
    EXPECT_EQ(c.list->currentRow(), 39);

    // So does a click outside it.
    open_by_hotkey();
    // The picker opened at the pointer near the lower right corner, which leaves the point 10,10
    // outside it.
    run("xdotool", {"mousemove", "10", "10", "click", "1"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is("item 39"));
    EXPECT_EQ(c.stack->count(), 0);
}

TEST_F(PickerTest, OpensByCommand)
{
    copy_all({"by command"});
    int code = -1;
    // The command runs as a second process and exits with 0, while the picker that opens belongs
    // to the form in this one. Starting code at -1 means an unset exit code can't pass for
    // success.
    run(VELL_BINARY_DIR "/vellichorandium", {"pick"}, {}, &code);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(wait_until([&] { return picker.isVisible(); }));
    EXPECT_TRUE(wait_until([&] { return picker.filter()->hasFocus(); }));
    EXPECT_EQ(rows(), QStringList{":by command"});
    keys({"Escape"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
}

// A window the user turns to takes the keyboard, and the picker goes.
TEST_F(PickerTest, ClosesWhenAnotherWindowTakesTheFocus)
{
    copy_all({"left alone"});
    open_by_hotkey();
    // Without this check, a picker that never had the focus could not show that losing it is what
    // closes it.
    ASSERT_TRUE(picker.isActiveWindow());
    PasteTarget other; // the window manager focuses the new window
    EXPECT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_EQ(c.list->count(), 1);
}

TEST_F(PickerTest, FilterTable)
{
    // The word sits after 300 other characters, beyond the 200 at which the caption is cut, so
    // only the excerpt can show the hit.
    const QByteArray deep = QByteArray(300, 'x') + " the Needle is deep " + QByteArray(300, 'y');
    // The literals are broken after \xBC because the b and e of "ber" are hex digits and would be
    // read as part of the escape.
    copy_all({"Alpha beta", "gamma ALPHA",
              "\xC3\x84rger \xC3\xBC"
              "ber \xC3\x96l",
              deep, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", "cafe\xCC\x81"});
    open_by_hotkey();
    const QString deep_caption = ":" + QString(200, 'x') + QString::fromUtf8("\xE2\x80\xA6");
    // Words are split at white space and each must occur, in any order and ignoring case, also for
    // letters such as Ä and Ö. "BETA alpha" finds "Alpha beta" but not "gamma ALPHA", which has no
    // "beta". Rows are listed newest first.
    struct Case {
        QString filter;
        QStringList rows;
    } cases[] = {
        {"alpha", {":gamma ALPHA", ":Alpha beta"}},
        {"BETA alpha", {":Alpha beta"}},
        {"  alpha   gamma ", {":gamma ALPHA"}},
        {QString::fromUtf8("\xC3\xB6L \xC3\xA4RGER"),
         {QString::fromUtf8(":\xC3\x84rger \xC3\xBC"
                            "ber \xC3\x96l")}},
        {"needle", {deep_caption}},
        {QString::fromUtf8("\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"),
         {QString::fromUtf8(":\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D")}},
        {QString::fromUtf8("CAFE\xCC\x81"), {QString::fromUtf8(":cafe\xCC\x81")}},
        {QString::fromUtf8("caf\xC3\xA9"), {}}, // code points: é is not e and a combining accent
        {"alpha zzz", {}},
        {"",
         {QString::fromUtf8(":cafe\xCC\x81"),
          QString::fromUtf8(":\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"), deep_caption,
          QString::fromUtf8(":\xC3\x84rger \xC3\xBC"
                            "ber \xC3\x96l"),
          ":gamma ALPHA", ":Alpha beta"}},
    };
    for (const Case& k : cases) {
        picker.filter()->setText(k.filter);
        EXPECT_EQ(rows(), k.rows) << k.filter.toStdString();
        EXPECT_EQ(row(), k.rows.isEmpty() ? -1 : 0) << "the first match is selected";
    }
    picker.filter()->setText("NEEDLE");
    ASSERT_EQ(rows().size(), 1);
    // The excerpt keeps the spelling of the item, "Needle", though the filter was typed in
    // capitals.
    EXPECT_TRUE(excerpt(0).contains("the Needle is deep")) << excerpt(0).toStdString();
    picker.filter()->setText("gamma");
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(excerpt(0), "") << "the caption shows the hit";

    // Typed as a user types, then Enter.
    picker.filter()->clear();
    // "Alpha beta" is the oldest of the six items, so Enter takes it only if the filter has
    // brought it up to the selected first row.
    type("BETA");
    ASSERT_TRUE(wait_until([&] { return picker.filter()->text() == "BETA"; }));
    keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is("Alpha beta"));
}

TEST_F(PickerTest, EnterTakesByteForByteShiftEnterPlainTextDoubleClickTakes)
{
    // A bare charset tag, a raw UTF-8 letter and an entity side by side: markup that was parsed
    // and written out again would hardly keep these exact bytes.
    const QByteArray html = "<meta charset=utf-8><p style=\"color:red\">caf\xC3\xA9 &amp; <i>more</i></p>";
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 rich \\b bold\\b0\\par}";
    // The arguments are pairs of a format and its data. Each offer is awaited in the list before
    // the next one starts, since a new clipboard owner replaces the old.
    QProcess::startDetached(VELL_CLIP_OFFER, {"text/html", html, "text/plain", "caf\xC3\xA9 & more"});
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));
    QProcess::startDetached(VELL_CLIP_OFFER, {"text/rtf", rtf, "text/plain", "rich bold"});
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    // Takes the clipboard away from both offers, so the HTML and RTF read back below can only have
    // come from the picker.
    copy_all({"last"});

    open_by_hotkey();
    type("more");
    keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is(html, "text/html"));
    EXPECT_TRUE(clipboard_is("caf\xC3\xA9 & more", "text/plain"));
    EXPECT_EQ(c.list->count(), 3) << "a Take is read back as a repeat";

    open_by_hotkey();
    type("rich");
    keys({"shift+Return"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is("rich bold"));
    // TARGETS is the X11 name for the list of formats the owner offers; a plain text take must not
    // offer the rich ones, even if the text itself is right.
    const QByteArray targets = xclip_paste("TARGETS");
    EXPECT_FALSE(targets.contains("rtf")) << targets.toStdString();
    EXPECT_FALSE(targets.contains("text/html")) << targets.toStdString();

    // The plain text came back as an item of its own.
    open_by_hotkey();
    // The history now holds "rich bold" twice, as RTF and as plain text. The "R:" prefix tells the
    // RTF row from ":rich bold", and -1 means it wasn't found.
    const int rich = int(rows().indexOf("R:rich bold"));
    ASSERT_GE(rich, 0) << rows().join(" | ").toStdString();
    QAbstractItemView* list = picker.list();
    // An item view gets its mouse events on the viewport, and visualRect is in the viewport's
    // coordinates.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(picker.model()->index(rich)).center());
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is(rtf, "text/rtf"));
}

TEST_F(PickerTest, InsertAddsToThePasteListDeleteDeletesAndThePickerStaysOpen)
{
    copy_all({"one", "two", "three"});
    open_by_hotkey();
    // The rows are three, two, one, so Down selects "two", which Insert then adds.
    keys({"Down", "Insert"});
    ASSERT_TRUE(wait_until([&] { return c.stack->count() == 1; }));
    EXPECT_EQ(captions(c.stack), QStringList{QString::fromUtf8("\xE2\x80\xA2 two")});
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(clipboard_is("three")) << "the clipboard is left alone";

    keys({"Delete"});
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    EXPECT_EQ(captions(c.list), (QStringList{":one", ":three"}));
    // The picker follows the main list with a delay, so its rows are polled. "two" was at row 1,
    // and "one" moves up into that row and is selected.
    EXPECT_TRUE(wait_until([&] { return rows() == QStringList({":three", ":one"}); }));
    EXPECT_EQ(row(), 1) << "the next item is selected";
    EXPECT_TRUE(picker.isVisible());
    keys({"Escape"});
}

TEST_F(PickerTest, TheHistoryChangesUnderAnOpenPicker)
{
    copy_all({"keep 1", "drop 2", "keep 3"});
    open_by_hotkey();
    picker.filter()->setText("keep");
    ASSERT_EQ(rows(), (QStringList{":keep 3", ":keep 1"}));
    keys({"Down"});
    ASSERT_TRUE(wait_until([&] { return row() == 1; }));

    // A new item arrives: it is found, and the selection stays on its item.
    copy_all({"keep 4"});
    // copy_all waits for the main list alone. In the picker "keep 4" comes in at the top and
    // pushes the selected "keep 1" from row 1 to row 2, so a selection held by row number would
    // now be on "keep 3".
    EXPECT_TRUE(wait_until([&] { return rows() == QStringList({":keep 4", ":keep 3", ":keep 1"}); }));
    EXPECT_EQ(picker.model()->index(row()).data().toString(), ":keep 1");

    // The selected item goes away through the main window; before the
    // picker hears of it, Enter finds no item and takes nothing.
    const entry* gone = picker.selected_item().get();
    // Row 0 of the main list is the oldest item, "keep 1", the one selected in the picker.
    c.list->setCurrentRow(0);
    form.engine().delete_selected();
    EXPECT_EQ(picker.selected_item(), nullptr);
    // keyClick delivers the key straight to the filter. Keys from xdotool would need the event
    // loop to run, and by then the picker might have dropped the row.
    QTest::keyClick(picker.filter(), Qt::Key_Return);
    EXPECT_TRUE(picker.isVisible());
    EXPECT_TRUE(clipboard_is("keep 4"));
    EXPECT_TRUE(wait_until([&] { return rows() == QStringList({":keep 4", ":keep 3"}); }));
    for (int i = 0; i < picker.model()->rowCount(); ++i)
        EXPECT_NE(picker.model()->item(i).get(), gone);

    // Trimmed away by the history limit.
    c.e_maxhist->setFocus();
    c.e_maxhist->set_value(2);
    form.store_settings();
    // copy_all won't do here, because the count doesn't grow. With a limit of 2, "drop 2" and
    // "keep 3" go and "keep 4" and "keep 5" remain.
    xclip_copy("keep 5");
    ASSERT_TRUE(wait_until([&] {
        return captions(c.list) == QStringList({":keep 4", ":keep 5"});
    })) << captions(c.list).join(" | ").toStdString();
    EXPECT_TRUE(wait_until([&] { return rows() == QStringList({":keep 5", ":keep 4"}); }));
    keys({"Escape"});
}

struct PasteAfterPick : PickerTest {
    void turn_on(const char* key)
    {
        // Triggering a checked item would turn it off again, and turn_on runs more than once in a
        // test.
        if (!c.menu_pasteafter->isChecked())
            c.menu_pasteafter->trigger();
        for (QAction* a : c.menu_pastekey->actions())
            if (a->text() == key)
                a->trigger();
        ASSERT_TRUE(form.pick_settings().paste_after_pick);
        ASSERT_EQ(form.pick_settings().paste_key, key);
    }
};

TEST_F(PasteAfterPick, PastesIntoTheWindowThatHadTheFocus)
{
    copy_all({"first", "second"});
    PasteTarget target;
    // The target keeps its text between the cases, so the second paste appends: "first" and then
    // "second" make "firstsecond".
    struct Case {
        const char* key;
        const char* filter;
        QByteArray text;
    } cases[] = {{"ctrl+v", "first", "first"}, {"shift+insert", "sec", "firstsecond"}};
    for (const Case& k : cases) {
        turn_on(k.key);
        open_by_hotkey();
        type(k.filter);
        keys({"Return"});
        EXPECT_TRUE(wait_until([&] { return target.text() == k.text; })) << target.read().toStdString();
        EXPECT_EQ(PasteTarget::focused_name(), "paste target");
        EXPECT_EQ(form.last_paste(), MainForm::PasteOutcome::sent);
    }
    const std::string ini = file_text(fx.path("Vellichorandium.ini"));
    // The file holds the key of the last case, so the change from the menu was written out, not
    // just kept in memory.
    EXPECT_NE(ini.find("Paste_After_Pick=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Paste_Key=shift+insert"), std::string::npos) << ini;
}

TEST_F(PasteAfterPick, NothingIsSentWhenThatWindowHasGone)
{
    copy_all({"first", "second"});
    turn_on("ctrl+v");
    {
        // The target has the focus when the picker opens and is killed at the end of the block, so
        // the picker is left with a window to paste into that no longer exists.
        PasteTarget target;
        open_by_hotkey();
    }
    type("first");
    keys({"Return"});
    EXPECT_TRUE(clipboard_is("first")) << "the item is taken all the same";
    EXPECT_EQ(form.last_paste(), MainForm::PasteOutcome::no_window);
}

TEST_F(PickerTest, PasteSettingsReadFromTheFileAndOffOnTheMenuByDefault)
{
    EXPECT_FALSE(c.menu_pasteafter->isChecked());
    QStringList checked;
    // Collects all the checked actions rather than looking for one, which also shows that no
    // second key is checked beside the default.
    for (QAction* a : c.menu_pastekey->actions())
        if (a->isChecked())
            checked << a->text();
    EXPECT_EQ(checked, QStringList{"ctrl+v"});
    EXPECT_FALSE(form.pick_settings().paste_after_pick);
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the fixtures create any widget.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Vellichorandium");
    // The fixture closes the full window in its constructor; Qt would otherwise take the closing
    // of the last window as a request to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    // Tests register themselves before main starts, so those defined further down run as well.
    return RUN_ALL_TESTS();
}

namespace {

// Pinned items: listed first and filtered with the history; Ctrl+P pins and
// unpins, Ctrl+Up/Down move a pin, Delete unpins and leaves the history
// alone, and Enter takes a pinned item the history no longer has, byte for byte.
TEST_F(PickerTest, PinnedItemsComeFirstAndTheKeysWorkOnThem)
{
    const QByteArray html = "<p>sig <b>n\xC3\xA9</b></p>";
    QProcess::startDetached(VELL_CLIP_OFFER, {"text/html", html, "text/plain", "sig n\xC3\xA9"});
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));
    copy_all({"addr one", "code two"});

    open_by_hotkey();
    // The history reads "code two", "addr one", then the HTML item, so one Down selects "addr
    // one". Its pin is an extra row on top while the history row stays, which makes four rows.
    keys({"Down", "ctrl+p"}); // addr one
    EXPECT_TRUE(wait_until([&] {
        return rows() == QStringList({":addr one", ":code two", ":addr one", "H:sig n\xC3\xA9"});
    })) << rows().join(" | ").toStdString();
    EXPECT_EQ(picker.model()->pinned_rows(), 1);
    keys({"End", "ctrl+p"}); // the HTML item goes on top
    EXPECT_TRUE(wait_until([&] { return picker.model()->pinned_rows() == 2; }));
    EXPECT_EQ(rows().mid(0, 2), QStringList({"H:sig n\xC3\xA9", ":addr one"}));

    // Filtering keeps the section.
    type("addr");
    // The pin and its history copy have the same caption, so pinned_rows is what tells that one of
    // the two is still the pin.
    EXPECT_TRUE(wait_until([&] {
        return rows() == QStringList({":addr one", ":addr one"});
    })) << rows().join(" | ").toStdString();
    EXPECT_EQ(picker.model()->pinned_rows(), 1);
    // Clears the filter from the keyboard; all five rows return, two pins and three from the
    // history.
    keys({"ctrl+a", "BackSpace"});
    EXPECT_TRUE(wait_until([&] { return picker.model()->pinned_rows() == 2 && rows().size() == 5; }));

    // Ctrl+Down moves the selected pin down the shelf and keeps it selected.
    keys({"Home", "ctrl+Down"});
    EXPECT_TRUE(wait_until([&] {
        return rows().mid(0, 2) == QStringList({":addr one", "H:sig n\xC3\xA9"});
    })) << rows().join(" | ").toStdString();
    EXPECT_EQ(row(), 1);
    // Puts the order back with the HTML pin selected at row 0, so the Down and Delete that follow
    // hit the pin of "addr one".
    keys({"ctrl+Up"});
    EXPECT_TRUE(wait_until([&] { return rows().mid(0, 2) == QStringList({"H:sig n\xC3\xA9", ":addr one"}); }));

    // Delete on a pin unpins it; the history keeps its copy.
    keys({"Down", "Delete"});
    EXPECT_TRUE(wait_until([&] { return picker.model()->pinned_rows() == 1; }));
    EXPECT_EQ(c.list->count(), 3);
    keys({"Escape"});

    // The HTML item leaves the history; Enter on its pin takes it byte for byte.
    form.clear_history();
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 0; }));
    open_by_hotkey();
    EXPECT_EQ(rows(), QStringList({"H:sig n\xC3\xA9"}));
    keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return !picker.isVisible(); }));
    EXPECT_TRUE(clipboard_is(html, "text/html"));
    EXPECT_TRUE(clipboard_is("sig n\xC3\xA9", "text/plain"));

    // "Pinned items…" shows the shelf only.
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; })); // the take came back as a capture
    // The history holds the HTML item again, so a picker showing both sections would list it
    // twice; a single row proves that only the pins are shown.
    c.menu_pins->trigger();
    ASSERT_TRUE(wait_until([&] { return picker.isVisible(); }));
    EXPECT_EQ(rows(), QStringList({"H:sig n\xC3\xA9"}));
    keys({"Escape"});
}

} // namespace
