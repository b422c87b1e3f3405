// Shortcuts on a Wayland session, where no program may grab keys: the form
// against a fake of the desktop portal (an outside service that cannot run
// here) on a private session bus, and against a bus without one.

#include "app_support.h"
#include "platform/portal_remote_desktop.h"

#include <QDBusConnection>
#include <QFile>
#include <QMessageBox>
#include <gtest/gtest.h>

using namespace vell;
using namespace vell::test;

namespace {

// A message box on screen, modal or not.
QString read_ini_text(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened reads as an empty string, so a check for some text in it fails
    // in the ordinary way.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the first visible box among the top-level widgets, or null when there is none, so that
// tests can poll it until a box comes up or assert that none did.
QMessageBox* shown_message_box()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Sets up the Wayland environment for each test but leaves the portal out: a test that wants one
// calls start_fake() before it builds the form or the client, and a test that does not call it
// runs against a bus without a portal.
class Portal : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    QProcess fake;
    // Everything the fake has printed since it started. Reading the process drains its buffer, so
    // the text is gathered here and earlier lines stay available to later checks.
    QByteArray fake_out;

    void SetUp() override
    {
        // The session is a Wayland one; windows and clipboard stay on X11.
        qputenv("WAYLAND_DISPLAY", "wayland-vell-test");
        // A relative Wayland display name is looked up in the runtime directory. This one is new
        // and empty, so the name set above leads to no real compositor.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // The fake is ended and waited for here, so that its portal does not linger on the bus
        // into a following test that expects none.
        if (fake.state() != QProcess::NotRunning) {
            fake.closeWriteChannel();
            fake.terminate();
            fake.waitForFinished(5000);
        }
        qunsetenv("WAYLAND_DISPLAY");
    }
    bool start_fake()
    {
        fake.start(VELL_FAKE_PORTAL, {});
        // A started process is not yet a portal that answers; only its "ready" line shows that
        // calls can be made to it.
        return fake.waitForStarted() && wait_until([this] { return fake_lines().contains("ready"); });
    }
    QList<QByteArray> fake_lines()
    {
        fake_out += fake.readAllStandardOutput();
        // Output ending in a newline gives an empty last element: "ready\n" splits into "ready"
        // and "". Counts taken from this list have to allow for it.
        return fake_out.split('\n');
    }
};

TEST_F(Portal, BindsTheHotkeysAndRunsActivatedOnes)
{
    ASSERT_TRUE(start_fake());
    bool box_shown = false;
    // Looks for a box every 20 ms from before the form exists, and accepts it so that a modal one
    // could not hold up the test. The flag is judged only at the end, after all the portal
    // traffic.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QMessageBox* box = shown_message_box()) {
            box_shown = true;
            box->accept();
        }
    });
    watch.start(20);
    FormFixture fx;
    // The spaces give the later trim something to remove, and waiting for the capture makes sure
    // the item is in the history before the shortcut fires.
    xclip_copy("  padded  ");
    ASSERT_TRUE(wait_until([&] { return fx.form->engine().history_count() == 1; }));

    const QList<QByteArray> expected = {
        "shortcut toggle|switch between the full window and the square or tray|LOGO+CTRL+x",
        "shortcut trim|trim the clipboard to plain text|LOGO+CTRL+c",
        "shortcut add|add the clipboard to the paste-list|LOGO+CTRL+v",
        "shortcut all|put the whole paste-list on the clipboard, joined|LOGO+CTRL+a",
        "shortcut undo|step back through the history and take the item|LOGO+CTRL+z",
        "shortcut redo|step forward through the history and take the item|LOGO+CTRL+SHIFT+z",
        "shortcut save|save both lists to MANUAL.Vellichorandium|LOGO+CTRL+s",
        "shortcut delete|delete the selected item and take the next|LOGO+CTRL+d",
        "shortcut logging|switch logging off and on|LOGO+CTRL+q",
        "shortcut pick|open the picker: type to filter, Enter to take|LOGO+CTRL+h",
    };
    // Three lines come before the shortcuts, then ten shortcuts, then the empty element after the
    // last newline: 3 + 10 + 1 = 14. Waiting for 14 rather than 13 means the last shortcut line
    // has arrived whole.
    ASSERT_TRUE(wait_until([&] { return fake_lines().size() >= 4 + expected.size(); })) << fake_out.toStdString();
    QList<QByteArray> lines = fake_lines();
    lines.removeAll(QByteArray());
    ASSERT_EQ(lines.size(), 3 + expected.size()) << fake_out.toStdString();
    EXPECT_EQ(lines[0], "ready");
    EXPECT_EQ(lines[1], "CreateSession");
    EXPECT_EQ(lines[2], "BindShortcuts in-session");
    // List equality also checks the order in which the shortcuts are bound, not just their
    // presence.
    EXPECT_EQ(lines.mid(3), expected);

    // Activated runs the hotkey's action: Trim, then the switch to the square.
    fake.write("activate trim\n");
    EXPECT_TRUE(wait_until([] { return xclip_paste() == "padded"; }))
        << "[" << xclip_paste().toStdString() << "] history " << fx.form->engine().history_count();
    ASSERT_TRUE(fx.form->full_mode());
    fake.write("activate toggle\n");
    EXPECT_TRUE(wait_until([&] { return !fx.form->full_mode(); }));
    // The unknown name has no visible effect to wait for, so a toggle follows it: the return to
    // the full window shows that activations still work afterwards.
    fake.write("activate no-such-shortcut\nactivate toggle\n");
    EXPECT_TRUE(wait_until([&] { return fx.form->full_mode(); }));
    EXPECT_FALSE(box_shown) << "no start-up message where the portal gives the shortcuts";
}

TEST_F(Portal, WithoutOneTheStartupMessageSaysHowToBindKeysAndCapturesGoOn)
{
    FormFixture fx;
    QMessageBox* box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = shown_message_box()) != nullptr; }));
    const QString text = box->text();
    EXPECT_TRUE(text.contains("not available on this desktop")) << text.toStdString();
    EXPECT_TRUE(text.contains("Bind keys to `vellichorandium <command>` in your desktop's keyboard settings"))
        << text.toStdString();
    // The leading space makes each command start a word, so a match inside a longer word does not
    // count.
    for (const char* cmd : {"toggle", "trim", "add", "all", "undo", "redo", "save", "delete", "logging"})
        EXPECT_TRUE(text.contains(QString(" ") + cmd)) << cmd;

    // The notice holds nothing up: a copy made while it is open is captured.
    xclip_copy("copied under the notice");
    EXPECT_TRUE(wait_until([&] {
        return captions(fx.form->controls().list).join('\n').contains("copied under the notice");
    })) << captions(fx.form->controls().list).join(" | ").toStdString();
    EXPECT_TRUE(box->isVisible());
    // Gives a second notice time to appear before the visible boxes are counted.
    QTest::qWait(300);
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown += qobject_cast<QMessageBox*>(w) && w->isVisible();
    EXPECT_EQ(shown, 1) << "one notice, not one per copy";
    box->accept();
}

// Pasting where the compositor has no virtual keyboard: one session per run,
// keyboard only, kept until revoked; the desktop's restore token is kept 0600
// and handed back at the next run, and the keys are the paste key's.
TEST_F(Portal, RemoteDesktopPressesThePasteKeyInOneSessionAndKeepsThePermission)
{
    ASSERT_TRUE(start_fake());
    QTemporaryDir data;
    const std::string token_file = data.path().toStdString() + "/remote-desktop.token";
    auto token = [&] {
        QFile f(QString::fromStdString(token_file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto rd_lines = [&] {
        QList<QByteArray> out;
        for (const QByteArray& l : fake_lines())
            if (l.startsWith("RD "))
                out << l;
        return out;
    };
    // Four events per combination, the first key's pair enclosing the second's, so the modifier is
    // held for as long as the other key is down.
    const QList<QByteArray> ctrl_v = {"RD key ffe3 1 in-session", "RD key 76 1 in-session", "RD key 76 0 in-session",
                                      "RD key ffe3 0 in-session"};
    const QList<QByteArray> shift_insert = {"RD key ffe1 1 in-session", "RD key ff63 1 in-session",
                                            "RD key ff63 0 in-session", "RD key ffe1 0 in-session"};
    {
        PortalRemoteDesktop rd(QDBusConnection::sessionBus(), token_file);
        int sent = 0, refused = 0;
        QObject::connect(&rd, &PortalRemoteDesktop::sent, [&] { ++sent; });
        QObject::connect(&rd, &PortalRemoteDesktop::unavailable, [&] { ++refused; });
        rd.press(*parse_key_combo("ctrl+v"));
        ASSERT_TRUE(wait_until([&] { return sent == 1; })) << fake_out.toStdString();
        rd.press(*parse_key_combo("shift+insert"));
        // Three set-up lines and two combinations of four events make 11. The signal and the
        // fake's output arrive by separate ways, so both are waited for.
        ASSERT_TRUE(wait_until([&] { return sent == 2 && rd_lines().size() == 3 + 8; })) << fake_out.toStdString();
        EXPECT_EQ(refused, 0);
        const QList<QByteArray> expected =
            QList<QByteArray>{"RD CreateSession", "RD SelectDevices in-session types=1 persist=2 restore=none",
                              "RD Start in-session"} +
            ctrl_v + shift_insert;
        EXPECT_EQ(rd_lines(), expected);
    }
    EXPECT_EQ(token(), "restore-1");
    // On Unix, Qt reports the current user's rights beside the owner's, so mode 0600 shows as four
    // flags. Any group or other right would break the equality.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(token_file)),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The next run hands the token back and keeps the new one.
    PortalRemoteDesktop again(QDBusConnection::sessionBus(), token_file);
    int sent = 0;
    QObject::connect(&again, &PortalRemoteDesktop::sent, [&] { ++sent; });
    again.press(*parse_key_combo("ctrl+v"));
    // The same fake is still running, so its output goes on from the first 11 lines: three for the
    // new session at 11 to 13, then four key events from 14, 18 in all.
    ASSERT_TRUE(wait_until([&] { return sent == 1 && rd_lines().size() == 11 + 3 + 4; })) << fake_out.toStdString();
    EXPECT_EQ(rd_lines().mid(11, 3),
              (QList<QByteArray>{"RD CreateSession", "RD SelectDevices in-session types=1 persist=2 restore=restore-1",
                                 "RD Start in-session"}));
    EXPECT_EQ(rd_lines().mid(14), ctrl_v);
    EXPECT_EQ(token(), "restore-2");
}

// The user declines: no key is sent, and a later pick does not ask again.
TEST_F(Portal, RemoteDesktopRefusedSendsNothingAndAsksOnce)
{
    qputenv("VELL_FAKE_REMOTE", "refuse");
    const bool started = start_fake();
    // The fake took its copy of the variable when it started. It is unset before the assertion,
    // which could leave the test early and let the refusal reach later tests.
    qunsetenv("VELL_FAKE_REMOTE");
    ASSERT_TRUE(started);
    QTemporaryDir data;
    PortalRemoteDesktop rd(QDBusConnection::sessionBus(), data.path().toStdString() + "/remote-desktop.token");
    int sent = 0, refused = 0;
    QObject::connect(&rd, &PortalRemoteDesktop::sent, [&] { ++sent; });
    QObject::connect(&rd, &PortalRemoteDesktop::unavailable, [&] { ++refused; });
    rd.press(*parse_key_combo("ctrl+v"));
    ASSERT_TRUE(wait_until([&] { return refused == 1; })) << fake_out.toStdString();
    rd.press(*parse_key_combo("ctrl+v"));
    // The second press is answered with another unavailable signal, while the count below shows
    // that no second session was requested.
    ASSERT_TRUE(wait_until([&] { return refused == 2; }));
    QTest::qWait(300);
    // Called only to move late output into fake_out, so that the checks below would see a stray
    // key event.
    fake_lines();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(fake_out.count("RD CreateSession"), 1) << fake_out.toStdString();
    EXPECT_FALSE(fake_out.contains("RD key")) << fake_out.toStdString();
    EXPECT_FALSE(QFile::exists(data.path() + "/remote-desktop.token"));
}

// The box comes up once; the settings file remembers it, and the next start
// on this desktop says it on standard error only.
TEST_F(Portal, TheStartupMessageIsShownOnce)
{
    FormFixture fx;
    QMessageBox* box = nullptr;
    ASSERT_TRUE(wait_until([&] { return (box = shown_message_box()) != nullptr; }));
    box->accept();
    const std::string ini = fx.form->ini_path();
    // Read without waiting, so the setting must be on disk by the time accept() returns.
    EXPECT_FALSE(read_hotkey_notice(ini));
    EXPECT_TRUE(read_ini_text(ini).contains("Hotkey_Notice=0")) << read_ini_text(ini).toStdString();

    // The old form is destroyed before its successor is built, so the two never share the folder.
    // The new one uses the same folder and therefore finds the saved setting.
    fx.form.reset();
    fx.form = std::make_unique<MainForm>(portable_paths(fx.dir.path().toStdString()));
    fx.form->set_quit_on_close(false);
    fx.form->FormCreate();
    ASSERT_TRUE(wait_until([&] { return fx.form->engine().first_poll_done(); }));
    QTest::qWait(1000); // time for the portal's answer, which there is none of
    EXPECT_EQ(shown_message_box(), nullptr) << "the notice came up a second time";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Vellichorandium");
    // Tests close boxes and destroy forms while the application object lives on; without this,
    // closing the last window could ask it to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
