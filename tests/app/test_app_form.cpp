// The whole form on a private X server, with xclip as the other program.
#include "app_support.h"

#include "app/page_browser.h"
#include "app/spin_edit.h"
#include "core/html_format.h"
#include "dump/save_dump.h"
#include "platform/snapshot_clipboard.h"
#include "viewer/title.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QBuffer>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vell;
using namespace vell::test;

namespace {

// Types into a spin box as a user would, replacing its text.
void type_into(QWidget* spin, const char* text)
{
    spin->activateWindow();
    spin->setFocus();
    // Select all and delete first, as the typed text would otherwise be put into the old value.
    // The value is not stored by this: callers send Return for that.
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Delete);
    QTest::keyClicks(spin, text);
}

// Another program offering several formats at once (type, value pairs).
void offer(const QList<QByteArray>& pairs)
{
    QStringList args;
    for (auto& p : pairs)
        args << QString::fromUtf8(p);
    // Detached, because the owner must go on answering requests after this function returns.
    QProcess::startDetached(VELL_CLIP_OFFER, args);
}

struct FormTest : ::testing::Test {
    explicit FormTest(const QByteArray& initial) : fx(initial) {}
    // The order matters: form and c refer into fx, so fx is built before them and destroyed after
    // them.
    FormFixture fx;
    MainForm& form = *fx.form;
    const FormControls& c = form.controls();

    ::testing::AssertionResult has_captions(const QStringList& want)
    {
        if (wait_until([&] { return captions(c.list) == want; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "captions: " << captions(c.list).join(" | ").toStdString();
    }
};

struct Form : FormTest {
    Form() : FormTest({}) {}
};

TEST_F(Form, StartsInTheFullWindowWithTheSettingsPanel)
{
    EXPECT_TRUE(form.full_mode());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(c.p_settings->isVisible());
    EXPECT_FALSE(view_shown(c.e_txt) || view_shown(c.e_rtf) || view_shown(c.p_htm));
    EXPECT_EQ(form.windowTitle().toStdString(), std::string(title_suffix));
    EXPECT_EQ(form.width(), 640);
    EXPECT_EQ(form.height(), 480);
    EXPECT_EQ(c.list->width(), 180);
    EXPECT_EQ(c.stack->width(), 10);
    EXPECT_TRUE(form.logging_on());
    EXPECT_TRUE(wait_until([&] { return form.shown_color() == Color::blue; })) << "the start-up flash ends";
    // Starting alone writes no settings file; storing a setting or closing does.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("Vellichorandium.ini"))));
    EXPECT_EQ(c.e_maxhist->text_shown(), "2048");
    EXPECT_FALSE(c.l_autosave->isEnabled());
}

struct FormWithClip : FormTest {
    FormWithClip() : FormTest("on the clipboard at start") {}
};

TEST_F(FormWithClip, FirstPollTakesWhatIsThereWithoutCountingItAsAChange)
{
    EXPECT_EQ(captions(c.list), QStringList{":on the clipboard at start"});
    // Listed, yet not counted as a change, so autosave stays greyed and Quit below writes nothing.
    EXPECT_FALSE(form.engine().history_changed());
    EXPECT_FALSE(c.l_autosave->isEnabled());
    form.b_quitClick(); // nothing new this run: no exit dump
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("LASTCLOSE.Vellichorandium"))));
}

TEST_F(Form, CapturesWhatOtherProgramsCopy)
{
    xclip_copy("hello w\xC3\xB6rld");
    ASSERT_TRUE(has_captions({QString::fromUtf8(":hello w\xC3\xB6rld")}));

    xclip_copy("<b>bold</b>", "text/html");
    // An item with HTML and no text has the bare caption "H"; with text it reads "H:" and the
    // text.
    ASSERT_TRUE(has_captions({QString::fromUtf8(":hello w\xC3\xB6rld"), "H"}));
    EXPECT_TRUE(form.engine().history_changed());
    EXPECT_TRUE(c.l_autosave->isEnabled());
    const entry& h = *form.engine().history().back();
    // The bare fragment xclip offers is not stored as it came, so the expected value is built with
    // the same two functions.
    EXPECT_EQ(h.htm(), html_markup(make_html_format("<b>bold</b>")));

    xclip_copy("hello w\xC3\xB6rld"); // a repeat: selected, not added
    ASSERT_TRUE(wait_until([&] { return c.list->currentRow() == 0; }));
    EXPECT_EQ(c.list->count(), 2);
}

TEST_F(Form, TakeGivesBackEveryFormatByteForByte)
{
    // An entity, a non-ASCII letter and an attribute in quotes: a round trip through a parser
    // would be likely to change one of them.
    QByteArray html = "<meta charset=utf-8><p style=\"color:red\">caf\xC3\xA9 &amp; <i>more</i></p>";
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 caf\\'e9 \\b bold\\b0\\par}";
    offer({"text/html", html, "text/plain", "caf\xC3\xA9 & more"});
    ASSERT_TRUE(has_captions({QString::fromUtf8("H:caf\u00e9 & more")}));
    offer({"text/rtf", rtf, "text/plain", "caf\xC3\xA9 bold"});
    ASSERT_TRUE(has_captions({QString::fromUtf8("H:caf\u00e9 & more"), QString::fromUtf8("R:caf\u00e9 bold")}));
    xclip_copy("plain \xE2\x82\xAC");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 3; }));

    // Row to take, target to ask for, bytes expected. Row 1 is asked for under both RTF names,
    // though only text/rtf was offered.
    struct Case {
        int row;
        QString target;
        QByteArray bytes;
    } cases[] = {{0, "text/html", html},
                 {0, "text/plain", "caf\xC3\xA9 & more"},
                 {1, "text/rtf", rtf},
                 {1, "application/rtf", rtf},
                 {2, "", "plain \xE2\x82\xAC"}};
    for (auto& k : cases) {
        c.list->setCurrentRow(k.row);
        c.b_take->click();
        EXPECT_EQ(xclip_paste(k.target), k.bytes) << k.target.toStdString();
        // Read back as a repeat: nothing is added.
        ASSERT_TRUE(wait_until([&] { return c.list->currentRow() == k.row; }));
        EXPECT_EQ(c.list->count(), 3);
    }
}

TEST_F(Form, TrimPasteAndAll)
{
    xclip_copy("<p>x</p>", "text/html");
    ASSERT_TRUE(has_captions({"H"}));
    c.b_trim->click(); // no text: an empty text is left
    EXPECT_EQ(xclip_paste(), QByteArray());
    QByteArray targets = xclip_paste("TARGETS");
    EXPECT_FALSE(targets.contains("text/html")) << targets.toStdString();

    xclip_copy("  one  ");
    // Three rows: the HTML, the empty text Trim put there, and this one. Trim's own result is
    // captured like a copy, so "one" makes the fourth.
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 3; }));
    c.b_trim->click();
    EXPECT_EQ(xclip_paste(), "one");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 4; }));

    c.b_paste->click(); // "one"
    xclip_copy("two");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 5; }));
    c.b_paste->click();
    ASSERT_EQ(captions(c.stack), (QStringList{QString::fromUtf8("\u2022 one"), QString::fromUtf8("\u2022 two")}));

    c.r_all3->click();
    EXPECT_EQ(form.settings_values().all_type, 3);
    c.b_all->click();
    QString text = QString::fromUtf8(xclip_paste());
    QStringList lines = text.split("\r\n");
    // Four CR LF give five pieces: a heading and a text for each of the two items, then what
    // follows the last break.
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("\u2022 ")));
    EXPECT_EQ(lines[1], "one");
    EXPECT_EQ(lines[3], "two");
    EXPECT_TRUE(xclip_paste("text/html").contains("&bull; <U><I>"));
}

TEST_F(Form, ViewsShowTheSelectedItem)
{
    xclip_copy("<p>the <b>html</b></p>", "text/html");
    ASSERT_TRUE(has_captions({"H"}));
    c.list->setCurrentRow(0);
    c.b_txt->click(); // no TXT: the fragment's source
    EXPECT_TRUE(c.e_txt->isVisible());
    EXPECT_FALSE(c.p_settings->isVisible());
    // Without a text the view falls back to the copied fragment, not the document it is wrapped
    // in; the RTF view further down shows that whole document, from "<html ".
    EXPECT_EQ(c.e_txt->toPlainText(), "<p>the <b>html</b></p>");
    c.b_htm->click();
    EXPECT_TRUE(c.e_htm->toPlainText().contains("the html"));
    struct stat st {};
    ASSERT_EQ(stat(fx.path("tmp.htm").c_str(), &st), 0);
    // The page holds clipboard contents, so only the owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(form.windowTitle().endsWith(QString::fromUtf8(" \u2022 Vellichorandium v1.2")));
    // The suffix is 23 characters: 3 for the bullet with its spaces and 20 for "Vellichorandium
    // v1.2". A longer title has something about the item before it.
    EXPECT_GT(form.windowTitle().size(), 23);
    c.b_rtf->click(); // the HTML source as text
    EXPECT_TRUE(c.e_rtf->toPlainText().startsWith("<html "));
}

// A text holding a line of more than a million characters: shown unwrapped,
// up to its first million characters, from its start, in each view.
TEST_F(Form, ViewsShowAnEndlessLineCutAndFromItsStart)
{
    // 1 << 20 is 1048576. "first" with CR LF is 7 characters, so the z at shown - 7 in the line is
    // character shown + 1 of the text as copied, but number shown once CR LF counts as one. It
    // tells which of the two was cut.
    const int shown = 1 << 20;
    QByteArray line(shown + 100, 'y');
    line[shown - 7] = 'z';
    xclip_copy("first\r\n" + line);
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));
    c.list->setCurrentRow(0);
    c.b_txt->click();
    // 6 characters of "first\n", shown - 7 of y and the z make exactly shown: this view cuts after
    // turning CR LF into one line end, and the ellipsis follows.
    const QString want = "first\n" + QString(shown - 7, u'y') + u'z' + QChar(0x2026);
    EXPECT_TRUE(c.e_txt->toPlainText() == want) << c.e_txt->toPlainText().size();
    EXPECT_EQ(c.e_txt->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Scrolled to the far end, the next showing starts at the start again.
    QTest::qWait(50);
    QScrollBar* across = c.e_txt->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    across->setValue(across->maximum());
    c.e_txt->moveCursor(QTextCursor::End);
    c.b_txt->click();
    EXPECT_EQ(across->value(), 0);
    EXPECT_EQ(c.e_txt->textCursor().position(), 0);
    EXPECT_FALSE(c.e_txt->document()->isModified());

    c.b_rtf->click();
    const QString rich = c.e_rtf->toPlainText();
    // Cut before the CR LF became one paragraph end: one character fewer.
    EXPECT_EQ(rich.size(), shown);
    // Here the cut came first: 7 + (shown - 7) characters end just before the z. One is lost with
    // the CR and one gained with the ellipsis, hence shown again.
    EXPECT_TRUE(rich.startsWith("first\n") && rich.endsWith(QString(u'y') + QChar(0x2026)));
    EXPECT_EQ(c.e_rtf->lineWrapMode(), QTextEdit::NoWrap);

    xclip_copy("short");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    c.list->setCurrentRow(1);
    // Wrapping the endless line still in the view took a minute.
    QElapsedTimer t;
    t.start();
    c.b_txt->click();
    // The wrap mode has to change after the old text is gone, or the endless line is wrapped once
    // more; the bound catches that order.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(c.e_txt->toPlainText(), "short");
    EXPECT_EQ(c.e_txt->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(Form, HtmlViewLoadsThePageAndNothingItNames)
{
    // A file and a FIFO that the copied markup names, each in every form a
    // page can name a resource in. The FIFO would hold an open until written:
    // the alarm ends a view that waits on it.
    ::alarm(60);
    const std::string named = fx.path("named.txt");
    const std::string fifo = fx.path("fifo");
    QFile f(QString::fromStdString(named));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The inotify watch reports opens of the plain file; the FIFO is left to the alarm.
    // IN_NONBLOCK lets the read at the end return when no event came.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Added after the test has written and closed the file, so its own open is not counted.
    ASSERT_GE(inotify_add_watch(watch, named.c_str(), IN_OPEN), 0);

    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    dot.save(&buf, "PNG");
    const QString data_url = "data:image/png;base64," + QString::fromLatin1(png.toBase64());

    QString page;
    for (const std::string& path : {named, fifo}) {
        const QString p = QString::fromStdString(path);
        // clang-format off
        page += "<img src=\"" + p + "\"><img src=\"file://" + p + "\">"
                "<div style=\"background-image: url('" + p + "')\">bg</div>"
                "<link rel=\"stylesheet\" href=\"" + p + "\" />";
        // clang-format on
    }
    // A relative name as well: named.txt lies beside tmp.htm, so it would resolve against the
    // page's own folder.
    page += "<img src=\"named.txt\"><p>shown</p><img src=\"" + data_url + "\">";
    xclip_copy(page.toUtf8(), "text/html");
    ASSERT_TRUE(has_captions({"H"}));
    c.list->setCurrentRow(0);
    c.b_htm->click();

    EXPECT_TRUE(c.e_htm->toPlainText().contains("shown")) << c.e_htm->toPlainText().toStdString() << "\n"
                                                          << c.e_htm->toHtml().toStdString();
    // Asked for under its URL, the document gives the decoded image: blocking what the page names
    // must not block data inside the page.
    QImage inline_image = c.e_htm->document()->resource(QTextDocument::ImageResource, QUrl(data_url)).value<QImage>();
    EXPECT_EQ(inline_image.size(), QSize(2, 2)) << "an image inside the item itself is shown";
    QTest::qWait(50);
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the view opened a file the page names";
    ::close(watch);
    ::alarm(0);
}

TEST_F(Form, DeeplyNestedTablesAreShownAsSource)
{
    QByteArray deep;
    // 20 tables, one inside the other; the message below names that depth.
    for (int i = 0; i < 20; ++i)
        deep += "<table><tr><td>";
    deep += "x";
    for (int i = 0; i < 20; ++i)
        deep += "</td></tr></table>";
    xclip_copy(deep, "text/html");
    ASSERT_TRUE(has_captions({"H"}));
    c.list->setCurrentRow(0);
    c.b_htm->click();
    const QString shown = c.e_htm->toPlainText();
    EXPECT_TRUE(shown.startsWith("Shown as source: its tables nest 20 deep")) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.contains("<table><tr><td><table>"));

    // Within the bound the tables are laid out as tables.
    offer({"text/plain", "in", "text/html", "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>"});
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    c.list->setCurrentRow(1);
    c.b_htm->click();
    bool has_table = false;
    // A table appears as a QTextTable among the root frame's children, while source shown as text
    // has none.
    for (QTextFrame* frame : c.e_htm->document()->rootFrame()->childFrames())
        has_table = has_table || qobject_cast<QTextTable*>(frame);
    EXPECT_TRUE(has_table);
    EXPECT_FALSE(c.e_htm->toPlainText().contains("Shown as source"));
}

TEST_F(Form, TypingInAListNeverMovesTheSelection)
{
    QStringList want;
    for (const char* word : {"alpha", "beta", "gamma"}) {
        xclip_copy(word);
        want << QString(":") + word;
        ASSERT_TRUE(has_captions(want));
        c.b_paste->click(); // the paste-list gets the same three
    }
    for (CaptionList* list : {c.list, c.stack}) {
        list->setFocus();
        // The selection starts at the first row by a real click, so the list has the focus and a
        // current row that a key search could move.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        ASSERT_EQ(list->currentRow(), 0);
        // In the main list ":g" is the start of ":gamma", which Qt's own search by typing would
        // jump to.
        QTest::keyClicks(list, ":g");
        QTest::keyClicks(list, "b");
        EXPECT_EQ(list->currentRow(), 0) << list->objectName().toStdString();
    }
    c.list->setFocus();
    QTest::keyClick(c.list, Qt::Key_Return);
    // Return on row 0 takes that item, so the keys typed before left "alpha" selected.
    EXPECT_EQ(xclip_paste(), "alpha");
}

// A screen reader finds each line's caption and the selected line through
// the list box's accessible interface.
TEST_F(Form, ScreenReadersReadTheListsLines)
{
    QStringList want;
    for (const char* word : {"first", "second"}) {
        xclip_copy(word);
        want << QString(":") + word;
        ASSERT_TRUE(has_captions(want));
    }
    c.b_paste->click();
    ASSERT_TRUE(wait_until([&] { return c.stack->count() == 1; }));
    c.list->setCurrentRow(0);

    struct Case {
        CaptionList* list;
        QStringList lines;
        int selected;
    };
    // Paste took the latest item, so the paste-list has "second" alone. Its selected is -1, which
    // no row equals: none of its lines may be reported as selected.
    for (const Case& k : {Case{c.list, want, 0}, Case{c.stack, {QString::fromUtf8("\u2022 second")}, -1}}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(k.list);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->tableInterface(), nullptr);
        QAccessibleTableInterface* table = iface->tableInterface();
        ASSERT_EQ(table->rowCount(), k.lines.size());
        for (int row = 0; row < k.lines.size(); ++row) {
            QAccessibleInterface* cell = table->cellAt(row, 0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), k.lines[row]);
            EXPECT_EQ(cell->state().selected, row == k.selected) << row;
        }
    }
}

TEST_F(Form, TrimLeavesASecretOnTheClipboard)
{
    form.set_status(Outcome::ready); // the start-up poll's colour is gone
    offer({"text/plain", "  hunter2  ", "x-kde-passwordManagerHint", "secret"});
    // The poll has seen it: contents with none of the formats stored.
    ASSERT_TRUE(wait_until([&] { return form.shown_color() == Color::fuchsia; }));
    // Trim refuses: red is shown, the contents stay with their spaces, and nothing enters the
    // history. The 200 ms give a late capture the chance to show up.
    c.b_trim->click();
    EXPECT_EQ(form.shown_color(), Color::red);
    EXPECT_EQ(xclip_paste(), "  hunter2  ");
    QTest::qWait(200);
    EXPECT_EQ(form.engine().history_count(), 0);
}

TEST_F(Form, SpinBoxKeepsALoneMinusAndStoresOnEnter)
{
    // A lone minus has no number in it: this box stores 0 and keeps showing the minus, while the
    // history box below turns it into 1 and shows that.
    type_into(c.e_autosave, "-");
    QTest::keyClick(c.e_autosave, Qt::Key_Return);
    EXPECT_EQ(c.e_autosave->text_shown(), "-");
    EXPECT_EQ(form.settings_values().autosave_min, 0);
    QFile ini(QString::fromStdString(fx.path("Vellichorandium.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("Autosave=0")) << text.toStdString();
    EXPECT_TRUE(text.contains("Max_Hist=2048"));

    type_into(c.e_maxhist, "-");
    QTest::keyClick(c.e_maxhist, Qt::Key_Return);
    EXPECT_EQ(c.e_maxhist->text_shown(), "1");
    EXPECT_EQ(form.engine().limits().max_hist, 1);
}

TEST_F(Form, CloseGivesTheSquareAndQuitSavesAndCleansUp)
{
    xclip_copy("first");
    ASSERT_TRUE(has_captions({":first"}));
    // The click unchecks it, though there is a new capture: without this Quit would write
    // LASTCLOSE.
    c.c_saveexit->click(); // off: no exit dump
    // Closing only shrinks the form to the 16 pixel square and writes the settings; Quit is what
    // ends it.
    form.close();
    EXPECT_FALSE(form.full_mode());
    EXPECT_EQ(form.width(), 16);
    EXPECT_EQ(form.windowTitle(), "Vellichorandium");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(fx.path("Vellichorandium.ini"))));
    form.FormClick(); // back to the full window
    ASSERT_TRUE(form.full_mode());
    c.list->setCurrentRow(0);
    c.b_htm->click();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(fx.path("tmp.htm"))));

    form.b_quitClick();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("tmp.htm"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("LASTCLOSE.Vellichorandium"))))
        << "Save on exit is unchecked";
    QFile ini(QString::fromStdString(fx.path("Vellichorandium.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[Settings]"));
}

TEST_F(Form, SaveOnExitAfterANewCapture)
{
    xclip_copy("a");
    ASSERT_TRUE(has_captions({":a"}));
    xclip_copy("b");
    ASSERT_TRUE(has_captions({":a", ":b"}));
    // Quit hands the save to the worker, so the file is read only once dumps_busy is false.
    form.b_quitClick();
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    struct stat st {};
    ASSERT_EQ(stat(fx.path("LASTCLOSE.Vellichorandium").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto lists = load_dump(fx.path("LASTCLOSE.Vellichorandium"));
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->history.size(), 2u);
}

TEST_F(Form, AutosaveWritesOnlyAfterANewCapture)
{
    // A minute counts as 100 ms here, so the value 1 gives a tick each 100 ms and the wait of 400
    // ms covers about four.
    form.set_autosave_minute_ms(100);
    type_into(c.e_autosave, "1");
    QTest::keyClick(c.e_autosave, Qt::Key_Return);
    ASSERT_EQ(form.autosave_period_ms(), 100);
    QTest::qWait(400); // several ticks with nothing captured
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fx.path("AUTOSAVE.Vellichorandium"))));
    xclip_copy("second");
    ASSERT_TRUE(has_captions({":second"}));
    // The .old file is the predecessor a second write leaves, so this waits for two saves, not
    // one.
    EXPECT_TRUE(
        wait_until([&] { return QFile::exists(QString::fromStdString(fx.path("AUTOSAVE.Vellichorandium.old"))); }));
}

TEST_F(Form, ImportOfAFileThatIsNoDumpKeepsTheLists)
{
    xclip_copy("keep me");
    ASSERT_TRUE(has_captions({":keep me"}));
    QFile junk(QString::fromStdString(fx.path("junk.Vellichorandium")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a dump file at all");
    junk.close();

    // The dialog offers dump files and their predecessors from the working folder.
    QStringList filters;
    QString folder;
    // Only looks at the dialog and dismisses it, so this click imports nothing; the import itself
    // is called directly below.
    answer_next<QFileDialog>([&](QFileDialog* dlg) {
        filters = dlg->nameFilters();
        folder = dlg->directory().absolutePath();
        dlg->reject();
    });
    c.b_import->click();
    EXPECT_EQ(filters, QStringList{"Vellichorandium files (*.old *.Vellichorandium)"});
    EXPECT_EQ(folder, QDir(fx.dir.path()).absolutePath());

    std::string message;
    answer_next<QMessageBox>([&](QMessageBox* box) {
        message = box->text().toStdString();
        box->close();
    });
    form.import_dump(junk.fileName().toStdString());
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(message, "Import error!");
    EXPECT_EQ(captions(c.list), QStringList{":keep me"});
    EXPECT_EQ(form.engine().history_count(), 1);

    // A real dump replaces both lists.
    form.save_or_tell("MANUAL.Vellichorandium", "Manual save error!");
    // Comes after the save, so the file has an empty paste-list and the import must bring the
    // count from 1 back to 0.
    c.b_paste->click();
    ASSERT_EQ(form.engine().paste_count(), 1);
    form.import_dump(fx.path("MANUAL.Vellichorandium"));
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(form.engine().paste_count(), 0);
    EXPECT_EQ(c.stack->count(), 0);
    EXPECT_EQ(captions(c.list), QStringList{":keep me"});
}

} // namespace

// Also runs the tests defined below it: TEST_F registers them during static initialisation, before
// main starts.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// Counts how long the event loop was kept from running: the longest gap
// between the ticks of a 10 ms timer.
struct LoopWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    LoopWatch()
    {
        clock.start();
        timer.setInterval(10);
        // restart returns the milliseconds since the last tick and starts anew. A loop held for
        // 300 ms makes one gap of about that length, and longest keeps the largest seen.
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, clock.restart()); });
        timer.start();
    }
};

TEST_F(Form, TrimAndPasteOverAStoppedOwnerFailAtOnceAndTheWindowKeepsRunning)
{
    xclip_copy("kept");
    ASSERT_TRUE(has_captions({":kept"}));
    // The reference cast throws when the engine runs on another kind of clipboard, so what follows
    // can rely on snapshots and reading.
    auto& cb = dynamic_cast<SnapshotClipboard&>(form.engine().clipboard());
    // Taken before the owner starts, so only a snapshot made after this point can end the wait
    // below.
    const uint64_t seen = cb.snapshots();

    LoopWatch watch;
    QProcess owner; // answers nothing; ended when the test ends
    owner.start(VELL_BAD_OWNER, {"never"});
    // The owner's first output is taken as the sign that it is ready; started alone would not say
    // that it holds the clipboard.
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    // A new snapshot counted and none still being read: the form has then given up on the owner,
    // and the commands find it marked unresponsive.
    ASSERT_TRUE(wait_until([&] { return cb.snapshots() > seen && !cb.reading(); }, 10000));
    ASSERT_TRUE(cb.owner_unresponsive());

    // Both commands must report the error instead of asking the owner again, which would hold the
    // window for as long as it may take.
    for (QPushButton* command : {c.b_trim, c.b_paste}) {
        QString said;
        answer_next<QMessageBox>([&](QMessageBox* box) {
            said = box->text();
            box->accept();
        });
        command->click();
        EXPECT_TRUE(wait_until([&] { return !said.isEmpty(); })) << command->text().toStdString();
        EXPECT_EQ(said, "OpenClipboard error!");
    }
    EXPECT_EQ(captions(c.list), QStringList{":kept"});
    EXPECT_EQ(c.stack->count(), 0);
    // Generous: far below the 2 s an owner may take, far above a tick.
    EXPECT_LT(watch.longest, 500);

    // The owner is still running but no longer has the clipboard, and capture must pick up again.
    xclip_copy("after it");
    EXPECT_TRUE(has_captions({":kept", ":after it"}));
    owner.kill();
    owner.waitForFinished(5000);
}

// A large item's blocks go to the history without a copy; Trim then reads
// the clipboard once more.
TEST_F(Form, TrimRightAfterALargeCaptureReadsTheContentsAgain)
{
    // 3 << 20 is 3145728 characters; with two spaces on each side the item differs from its
    // trimmed form, so Trim's result is a new item and not a repeat.
    const QByteArray text(3 << 20, 'x');
    xclip_copy("  " + text + "  ");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));
    c.b_trim->click();
    // What Trim put on the clipboard comes back as the next item.
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 2; }));
    EXPECT_EQ(form.engine().history().back()->txt(), std::u16string(size_t(text.size()), u'x'));
}

} // namespace
