// The clipboard kept when the program that copied exits: the real form on a
// private X server, with programs of our own that copy and exit.
#include "app_support.h"

#include "platform/x11_clipboard_manager.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace vell;
using namespace vell::test;

namespace {

// clip_owner: copies (or holds CLIPBOARD_MANAGER) and exits when told.
struct Owner {
    QProcess p;
    explicit Owner(const QStringList& args)
    {
        p.start(VELL_CLIP_OWNER, args);
        EXPECT_TRUE(wait_until([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(p.readLine(), "ready\n") << p.readAllStandardError().toStdString();
    }
    ~Owner()
    {
        p.kill();
        p.waitForFinished(2000);
    }
    void exit()
    {
        p.write("exit\n");
        EXPECT_TRUE(wait_until([&] { return p.state() == QProcess::NotRunning; }));
    }
    // Sends a command and returns the line it answers with.
    QByteArray ask(const QByteArray& command)
    {
        p.write(command + "\n");
        EXPECT_TRUE(wait_until([&] { return p.canReadLine(); }, 10000)) << command.toStdString();
        return p.readLine().trimmed();
    }
};

QStringList targets_on_offer()
{
    int code = 0;
    const QByteArray out = run("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"}, {}, &code);
    return code == 0 ? QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts) : QStringList();
}

struct KeepTest : ::testing::Test {
    std::unique_ptr<FormFixture> fx = std::make_unique<FormFixture>();
    MainForm& form() { return *fx->form; }
    uint64_t changes() { return form().engine().clipboard().change_count(); }

    // Copies and waits until the form has the item.
    std::unique_ptr<Owner> copy(const QStringList& args, int items_after)
    {
        auto owner = std::make_unique<Owner>(args);
        EXPECT_TRUE(wait_until([&] { return form().engine().history_count() == items_after; }))
            << "history: " << captions(form().controls().list).join(" | ").toStdString();
        return owner;
    }

    // After something that must leave the clipboard empty: once the form has
    // seen the change and its poll has run, no one offers anything.
    ::testing::AssertionResult stays_empty(uint64_t changes_before)
    {
        if (!wait_until([&] { return changes() > changes_before; }))
            return ::testing::AssertionFailure() << "the change was not seen";
        QTest::qWait(300); // the poll, and a new offer if one were made, come in this time
        const QStringList t = targets_on_offer();
        if (!t.isEmpty())
            return ::testing::AssertionFailure() << "on offer: " << t.join(' ').toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(KeepTest, ContentsOfAnOwnerThatExitsComeBackByteForByte)
{
    const QByteArray text = "caf\xC3\xA9 \xE2\x82\xAC plain\nsecond line";
    const QByteArray html = "<meta charset=utf-8><p style=\"color:red\">caf\xC3\xA9 <b>&amp;</b></p>";
    const QByteArray rtf = "{\\rtf1\\ansi {\\b bold} \\'e9t\\'e9}";
    struct Case {
        const char* what;
        QList<QPair<QString, QByteArray>> offered;
    } cases[] = {
        {"plain", {{"UTF8_STRING", text}}},
        {"html", {{"text/html", html}}},
        {"rtf", {{"text/rtf", rtf}}},
        {"all three", {{"UTF8_STRING", text}, {"text/html", html}, {"text/rtf", rtf}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.reset(); // items without text repeat one another: a fresh history each
        fx = std::make_unique<FormFixture>();
        const FormControls& ui = form().controls();
        auto first = copy({"UTF8_STRING", "an older item"}, 1);
        first->exit();
        ASSERT_TRUE(wait_until([] { return !targets_on_offer().isEmpty(); }));

        QStringList args;
        for (const auto& [type, bytes] : c.offered)
            args << type << QString::fromUtf8(bytes);
        auto owner = copy(args, 2);
        ui.list->setCurrentRow(0); // the user looks at another item meanwhile
        const QStringList items = captions(ui.list);

        owner->exit();
        ASSERT_TRUE(wait_until([] { return !targets_on_offer().isEmpty(); }));
        for (const auto& [type, bytes] : c.offered) {
            EXPECT_EQ(xclip_paste(type), bytes) << type.toStdString();
            if (type == "text/rtf") {
                EXPECT_EQ(xclip_paste("application/rtf"), bytes);
            }
        }
        QTest::qWait(200); // the read-back of our own offer
        EXPECT_EQ(captions(ui.list), items);
        EXPECT_EQ(ui.list->currentRow(), 0);
        EXPECT_EQ(ui.stack->count(), 0);
        EXPECT_EQ(form().shown_color(), Color::yellow) << "like a Take read back: a repeat";
    }
}

// Something already in the history copied again, then its program closed:
// the older item comes back from where it stands in the list.
TEST_F(KeepTest, ARepeatedItemComesBackWhereverItStands)
{
    const QByteArray html = "<b>first</b> again";
    copy({"UTF8_STRING", "first", "text/html", QString::fromUtf8(html)}, 1)->exit();
    copy({"UTF8_STRING", "second"}, 2)->exit();
    ASSERT_TRUE(wait_until([] { return xclip_paste("UTF8_STRING") == "second"; }));
    const QStringList items = captions(form().controls().list);

    auto again = std::make_unique<Owner>(QStringList{"UTF8_STRING", "first", "text/html", QString::fromUtf8(html)});
    ASSERT_TRUE(wait_until([&] { return form().controls().list->currentRow() == 0; })) << "the repeat is selected";
    again->exit();
    ASSERT_TRUE(wait_until([] { return xclip_paste("UTF8_STRING") == "first"; }))
        << "on offer: " << targets_on_offer().join(' ').toStdString();
    EXPECT_EQ(xclip_paste("text/html"), html);
    QTest::qWait(200); // the read-back of our own offer
    EXPECT_EQ(captions(form().controls().list), items);
}

// A desktop keeper that takes the clipboard with the plain text alone as soon
// as the owner has left (GNOME's does): the whole item comes back, and no
// plain-only twin is stored. The same text copied while the owner is still
// there is an ordinary copy.
TEST_F(KeepTest, TextAloneTakenOverAfterTheOwnerLeftBringsBackTheWholeItem)
{
    const QByteArray text = "caf\xC3\xA9 kept whole";
    const QByteArray html = "<b>caf\xC3\xA9</b> kept whole";
    auto owner = copy({"UTF8_STRING", QString::fromUtf8(text), "text/html", QString::fromUtf8(html)}, 1);
    const QStringList items = captions(form().controls().list);

    owner->exit();
    run("xclip", {"-selection", "clipboard", "-i", "-t", "UTF8_STRING"}, text); // the keeper
    ASSERT_TRUE(wait_until([&] { return xclip_paste("text/html") == html; }))
        << "on offer: " << targets_on_offer().join(' ').toStdString();
    QTest::qWait(500); // the keeper's copy and the read-back of our offer are in
    EXPECT_EQ(xclip_paste("text/html"), html);
    EXPECT_EQ(xclip_paste("UTF8_STRING"), text);
    EXPECT_EQ(captions(form().controls().list), items);

    auto alive = copy({"UTF8_STRING", "still here", "text/html", "<i>still</i> here"}, 2);
    xclip_copy("still here", "UTF8_STRING");
    EXPECT_TRUE(wait_until([&] { return form().engine().history_count() == 3; }))
        << "history: " << captions(form().controls().list).join(" | ").toStdString();
    EXPECT_FALSE(targets_on_offer().contains("text/html")) << "the plain copy of a live owner stays as it was";
}

// Some programs end their page with a zero byte (a word processor's HTML
// does). The page is what comes before the first zero: kept, taken and joined
// without it, and read back as the same item.
TEST_F(KeepTest, PagesEndingInAZeroByteAreServedWithoutIt)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        const char* type;
        std::string sent;
        QByteArray page;
    } cases[] = {
        {"html, zero at the end", "text/html", "<p>Writer <b>page</b></p>\n\0"s, "<p>Writer <b>page</b></p>\n"},
        {"html, zero inside", "text/html", "<p>kept</p>\0<p>dropped</p>"s, "<p>kept</p>"},
        {"html, no zero", "text/html", "<p>plain <i>page</i></p>"s, "<p>plain <i>page</i></p>"},
        {"rtf, zero at the end", "text/rtf", "{\\rtf1 end}\0"s, "{\\rtf1 end}"},
        {"rtf, zero inside", "text/rtf", "{\\rtf1 kept}\0{\\rtf1 no}"s, "{\\rtf1 kept}"},
        {"rtf, no zero", "text/rtf", "{\\rtf1 plain}"s, "{\\rtf1 plain}"},
    };
    QTemporaryDir files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.reset();
        fx = std::make_unique<FormFixture>();
        const FormControls& ui = form().controls();
        const QString path = files.filePath("page");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.sent.data(), qint64(c.sent.size()));
        f.close();
        const bool html = std::string_view(c.type) == "text/html";

        // Kept when the owner exits: the page alone.
        auto owner = copy({"UTF8_STRING", "the page's text", c.type, "@" + path}, 1);
        owner->exit();
        ASSERT_TRUE(wait_until([] { return !targets_on_offer().isEmpty(); }));
        EXPECT_EQ(xclip_paste(c.type), c.page);
        QTest::qWait(200); // the read-back of our own offer
        EXPECT_EQ(form().engine().history_count(), 1);

        // Taken: the page alone, and read back as the same item.
        ui.list->setCurrentRow(0);
        ui.b_take->click();
        EXPECT_EQ(xclip_paste(c.type), c.page);
        QTest::qWait(300);
        EXPECT_EQ(form().engine().history_count(), 1) << captions(ui.list).join(" | ").toStdString();
        EXPECT_EQ(form().shown_color(), Color::yellow) << "a Take read back is a repeat";

        if (html) {
            // Joined by ALL (one item, nothing between): the page alone.
            ui.b_paste->click();
            ASSERT_EQ(ui.stack->count(), 1);
            ui.r_all1->click();
            ui.b_all->click();
            EXPECT_EQ(xclip_paste("text/html"), c.page);
        }
    }
}

TEST_F(KeepTest, WhatWasNeverStoredOrWasClearedStaysGone)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1100 * 1024, 'x')); // over a limit of 1 MiB
    f.close();

    {
        SCOPED_TRACE("secret");
        auto owner = std::make_unique<Owner>(QStringList{"x-kde-passwordManagerHint", "secret", "UTF8_STRING", "pw"});
        QTest::qWait(200);
        EXPECT_EQ(form().engine().history_count(), 0);
        const uint64_t before = changes();
        owner->exit();
        EXPECT_TRUE(stays_empty(before));
    }
    {
        SCOPED_TRACE("over the size limit");
        form().engine().limits().max_str = 1;
        auto owner = std::make_unique<Owner>(QStringList{"UTF8_STRING", "@" + big});
        QTest::qWait(300);
        EXPECT_EQ(form().engine().history_count(), 0);
        const uint64_t before = changes();
        owner->exit();
        EXPECT_TRUE(stays_empty(before));
        form().engine().limits().max_str = 16;
    }
    {
        SCOPED_TRACE("gone in the middle of the read");
        const uint64_t before = changes();
        auto owner = std::make_unique<Owner>(
            QStringList{"--die-on", "text/html", "UTF8_STRING", "partly read", "text/html", "<b>never sent</b>"});
        EXPECT_TRUE(wait_until([&] { return owner->p.state() == QProcess::NotRunning; }));
        EXPECT_TRUE(stays_empty(before + 1)); // its copy, then its exit
        EXPECT_EQ(form().engine().history_count(), 0) << "nothing of it is stored";
    }
    {
        SCOPED_TRACE("cleared by its owner, who stays");
        auto owner = copy({"UTF8_STRING", "cleared on purpose"}, 1);
        const uint64_t before = changes();
        EXPECT_EQ(owner->ask("clear"), "cleared");
        EXPECT_TRUE(stays_empty(before));
    }
}

TEST_F(KeepTest, SwitchedOffNothingIsKept)
{
    const FormControls& c = form().controls();
    ASSERT_TRUE(c.menu_keep->isChecked());
    ASSERT_TRUE(wait_until([&] { return form().clipboard_manager()->owns(); }));
    c.menu_keep->trigger();
    EXPECT_FALSE(c.menu_keep->isChecked());
    EXPECT_FALSE(form().settings_values().keep_clipboard);
    EXPECT_FALSE(form().clipboard_manager()->owns()) << "no manager: exiting programs ask no one";
    QFile ini(QString::fromStdString(fx->path("Vellichorandium.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Keep_Clipboard=0"));

    auto owner = copy({"UTF8_STRING", "not kept"}, 1);
    uint64_t before = changes();
    owner->exit();
    EXPECT_TRUE(stays_empty(before));

    before = changes();
    QProcess qt;
    qt.start(VELL_CLIP_OFFER, {"--exit", "text/plain", "not kept either"});
    ASSERT_TRUE(wait_until([&] { return qt.state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(stays_empty(before));

    c.menu_keep->trigger(); // and on again
    EXPECT_TRUE(wait_until([&] { return form().clipboard_manager()->owns(); }));
}

// A Qt program that copies and ends at once asks the clipboard manager to keep
// its contents, and waits for the answer up to 5 s.
TEST_F(KeepTest, AQtProgramExitingAtOnceIsKeptWithoutWaiting)
{
    ASSERT_TRUE(wait_until([&] { return form().clipboard_manager()->owns(); }));
    const QByteArray text = "kept through the manager";
    const QByteArray html = "<i>kept</i> through the manager";
    QProcess qt;
    QElapsedTimer t;
    t.start();
    qt.start(VELL_CLIP_OFFER, {"--exit", "text/plain", QString::fromUtf8(text), "text/html", QString::fromUtf8(html)});
    ASSERT_TRUE(wait_until([&] { return qt.state() == QProcess::NotRunning; }, 10000));
    const qint64 took = t.elapsed();
    const QByteArray err = qt.readAllStandardError();
    EXPECT_FALSE(err.contains("clipboard manager")) << err.toStdString(); // Qt's complaint when no answer came
    EXPECT_LT(took, 5000) << "the exit waited as long as Qt waits for a manager";

    EXPECT_EQ(xclip_paste("UTF8_STRING"), text);
    EXPECT_EQ(xclip_paste("text/html"), html);
    EXPECT_EQ(captions(form().controls().list), QStringList{"H:" + QString::fromUtf8(text)});
}

// The exchange itself, as a program without Qt or GTK would hold it.
TEST_F(KeepTest, SaveTargetsIsAnsweredInEveryCase)
{
    ASSERT_TRUE(wait_until([&] { return form().clipboard_manager()->owns(); }));
    {
        auto owner =
            std::make_unique<Owner>(QStringList{"UTF8_STRING", "asked to be kept", "text/html", "<b>kept</b>"});
        EXPECT_EQ(owner->ask("save"), "saved");
        EXPECT_EQ(xclip_paste("text/html"), "<b>kept</b>") << "on offer from here before the owner exits";
        owner->exit();
        EXPECT_EQ(xclip_paste("UTF8_STRING"), "asked to be kept");
    }
    {
        auto owner = std::make_unique<Owner>(QStringList{"x-kde-passwordManagerHint", "secret", "UTF8_STRING", "pw"});
        EXPECT_EQ(owner->ask("save"), "refused") << "a secret is not kept";
        const uint64_t before = changes();
        owner->exit();
        EXPECT_TRUE(stays_empty(before));
    }
    {
        // A requestor that is gone before its answer: nothing hangs.
        auto owner = std::make_unique<Owner>(QStringList{"UTF8_STRING", "asked, then gone"});
        owner->p.write("save-exit\n");
        ASSERT_TRUE(wait_until([&] { return owner->p.state() == QProcess::NotRunning; }));
        auto next = copy({"UTF8_STRING", "the form still works"}, 3);
        EXPECT_EQ(next->ask("save"), "saved");
    }
}

// Another clipboard manager is never pushed aside; its place is taken when it ends.
TEST(KeepBesideAnotherManager, TheOtherKeepsItsPlace)
{
    auto other = std::make_unique<Owner>(QStringList{"--manager"});
    FormFixture fx;
    const X11ClipboardManager* ours = fx.form->clipboard_manager();
    EXPECT_TRUE(ours->active());
    QTest::qWait(300);
    EXPECT_FALSE(ours->owns());

    // An owner's exit is still seen without the manager selection.
    auto owner = std::make_unique<Owner>(QStringList{"UTF8_STRING", "kept all the same"});
    ASSERT_TRUE(wait_until([&] { return fx.form->engine().history_count() == 1; }));
    owner->exit();
    ASSERT_TRUE(wait_until([] { return !targets_on_offer().isEmpty(); }));
    EXPECT_EQ(xclip_paste("UTF8_STRING"), "kept all the same");

    other->exit();
    EXPECT_TRUE(wait_until([&] { return ours->owns(); }));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
