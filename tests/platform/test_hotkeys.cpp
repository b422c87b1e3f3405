// Global hotkeys against a real X server: xdotool plays the user, a second
// copy of this binary plays a second running program.

#include "platform/global_hotkeys.h"
#include "platform/xcb_keys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vell::Command;
using vell::GlobalHotkeys;

// In the order of the table, which is the order of all_keys.
const std::vector<Command> all_commands = {
    Command::toggle_mode,    Command::trim,    Command::add,  Command::undo,
    Command::redo,           Command::put_all, Command::save, Command::delete_and_take,
    Command::toggle_logging, Command::pick,
};

// Makes this binary act as the second program instead of running the tests; main looks for it
// among all arguments.
constexpr const char* second_instance_flag = "--second-instance";

const std::string all_refused = "Can`t register:\r\n\r\n"
                                "WIN+CTRL+X\r\n"
                                "WIN+CTRL+C\r\n"
                                "WIN+CTRL+V\r\n"
                                "WIN+CTRL+Z\r\n"
                                "WIN+CTRL+SHIFT+Z\r\n"
                                "WIN+CTRL+A\r\n"
                                "WIN+CTRL+S\r\n"
                                "WIN+CTRL+D\r\n"
                                "WIN+CTRL+Q\r\n"
                                "WIN+CTRL+H\r\n";

const QStringList all_keys = {
    "super+ctrl+x", "super+ctrl+c", "super+ctrl+v", "super+ctrl+z", "super+ctrl+shift+z",
    "super+ctrl+a", "super+ctrl+s", "super+ctrl+d", "super+ctrl+q", "super+ctrl+h",
};

// What a second copy of the program would show at start-up.
int run_second_instance(int argc, char** argv)
{
    // The application must exist first, as it opens the connection to the X server. No event loop
    // runs: the refusals come back from register_all itself, and the server drops this process's
    // grabs when it exits.
    QGuiApplication app(argc, argv);
    GlobalHotkeys hotkeys;
    const std::string text = vell::hotkey_failure_text(hotkeys.register_all());
    // Written by length with nothing added, so no refusals means empty output, which the caller
    // compares with "".
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

std::string second_instance_message(const QString& platform)
{
    // Only the child's copy of the environment is changed; this process stays on its own platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", platform);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {second_instance_flag});
    // The exit code and output are read only after this wait, when the child is done.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

// Blocks until xdotool has exited, and Qt handles no events meanwhile: the hotkeys arrive later,
// when the caller processes events. A failed ASSERT leaves only this function, so the test goes on
// but counts as failed.
void press(const QStringList& keys)
{
    ASSERT_EQ(QProcess::execute("xdotool", QStringList{"key"} + keys), 0);
}

// Qt owns the connection, so it must not be closed here. The interface is null off X11, which main
// rules out before any test runs.
xcb_connection_t* qt_connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t first_root(xcb_connection_t* conn)
{
    return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

// The server's modifier state, lock modifiers included.
uint16_t server_modifiers()
{
    xcb_connection_t* conn = qt_connection();
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(conn, xcb_query_pointer(conn, first_root(conn)), nullptr);
    // A failed query reads as no modifiers. The mask also holds mouse buttons and other modifiers,
    // so callers pick out the lock bits.
    const uint16_t mask = reply ? reply->mask : 0;
    std::free(reply);
    return mask;
}

// The commands in order of arrival.
struct received {
    std::vector<Command> ids;

    explicit received(GlobalHotkeys& hotkeys)
    {
        // The lambda holds this, and the connection lasts as long as the hotkeys object. So a
        // received must not be copied or moved, and no events may be processed between its end and
        // that of the hotkeys.
        QObject::connect(&hotkeys, &GlobalHotkeys::hotkey, [this](Command id) { ids.push_back(id); });
    }

    // False when fewer than n came within a generous time.
    bool wait_for(size_t n)
    {
        QDeadlineTimer deadline(15000);
        while (ids.size() < n && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // More than n may have come by now, so callers still compare the contents.
        return ids.size() >= n;
    }
};

// Turns lock keys on for the scope and off again after.
struct locks_on {
    QStringList keys;

    explicit locks_on(QStringList k) : keys(std::move(k))
    {
        if (!keys.isEmpty())
            press(keys);
    }
    // Lock keys toggle, so the same press turns them off again, provided they were off at the
    // start. As a destructor it also runs when an ASSERT leaves the test early, and the next test
    // starts with the locks off.
    ~locks_on()
    {
        if (!keys.isEmpty())
            press(keys);
    }
};

TEST(HotkeyFailureText, ListsRefusedNamesInTableOrder)
{
    struct case_ {
        std::vector<Command> refused;
        std::string text;
    };
    // The refused list may come in any order: logging, mode, undo is shown as X, Z, Q. An empty
    // list gives no text at all, not even the heading.
    const case_ cases[] = {
        {{}, ""},
        {{Command::redo}, "Can`t register:\r\n\r\nWIN+CTRL+SHIFT+Z\r\n"},
        {{Command::toggle_logging, Command::toggle_mode, Command::undo},
         "Can`t register:\r\n\r\nWIN+CTRL+X\r\nWIN+CTRL+Z\r\nWIN+CTRL+Q\r\n"},
        {all_commands, all_refused},
        {{Command::pick}, "Can`t register:\r\n\r\nWIN+CTRL+H\r\n"},
    };
    for (const case_& c : cases)
        EXPECT_EQ(vell::hotkey_failure_text(c.refused), c.text);
}

// A key grab in X matches the exact modifier state, locks included, so with two locks each
// combination has four states to be caught in.
TEST(GlobalHotkeys, EachCombinationArrivesAsItsIdWhateverTheLocks)
{
    GlobalHotkeys hotkeys;
    ASSERT_EQ(hotkeys.register_all(), std::vector<Command>{});
    received got(hotkeys);

    // NumLock sits on Mod2 in the server's default keymap.
    const struct {
        QStringList keys;
        uint16_t mask;
    } lock_states[] = {
        {{}, 0},
        {{"Num_Lock"}, XCB_MOD_MASK_2},
        {{"Caps_Lock"}, XCB_MOD_MASK_LOCK},
        {{"Num_Lock", "Caps_Lock"}, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK},
    };
    for (const auto& state : lock_states) {
        SCOPED_TRACE(state.keys.join("+").toStdString());
        locks_on locks(state.keys);
        // Without this check a lock press that had no effect would let the row pass while testing
        // the plain state again.
        ASSERT_EQ(server_modifiers() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), state.mask);
        got.ids.clear();
        press(all_keys);
        // One signal per press, none for the releases.
        ASSERT_TRUE(got.wait_for(10));
        // If releases counted too, this would begin with the first command twice and fail the
        // comparison.
        const std::vector<Command> first_ten(got.ids.begin(), got.ids.begin() + 10);
        EXPECT_EQ(first_ten, all_commands);
    }
    EXPECT_EQ(server_modifiers() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0);
}

TEST(GlobalHotkeys, ReleaseWithTheModifiersStillDownDoesNotCount)
{
    GlobalHotkeys hotkeys;
    ASSERT_EQ(hotkeys.register_all(), std::vector<Command>{});
    received got(hotkeys);
    // The x goes up while Win and Ctrl are still held. The c after it serves as a marker: a
    // counted release of x would arrive before it and take the second place in the list.
    ASSERT_EQ(QProcess::execute(
                  "xdotool", {"keydown", "super+ctrl+x", "keyup", "x", "keyup", "super+ctrl", "key", "super+ctrl+c"}),
              0);
    ASSERT_TRUE(got.wait_for(2));
    EXPECT_EQ(got.ids, (std::vector<Command>{Command::toggle_mode, Command::trim}));
}

TEST(GlobalHotkeys, HotkeyArrivesWhileTheReceiverRunsANestedLoop)
{
    // As when a hotkey's command shows a message box.
    GlobalHotkeys hotkeys;
    ASSERT_EQ(hotkeys.register_all(), std::vector<Command>{});
    std::vector<std::string> log;
    QEventLoop modal;
    QObject::connect(&hotkeys, &GlobalHotkeys::hotkey, [&](Command command) {
        const std::string name = command == Command::toggle_mode ? "x" : command == Command::trim ? "c" : "?";
        log.push_back("begin " + name);
        if (command == Command::toggle_mode) {
            // If c never gets through, this ends the inner loop, so the test fails on its log
            // instead of hanging.
            QTimer::singleShot(15000, &modal, &QEventLoop::quit);
            modal.exec();
        } else {
            modal.quit();
        }
        log.push_back("end " + name);
    });
    // Both presses are made before Qt handles either, so c is already waiting when the handler of
    // x starts its loop.
    press({"super+ctrl+x", "super+ctrl+c"});
    QDeadlineTimer deadline(15000);
    while (log.size() < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Had c been held back until the handler of x returned, "end x" would come before "begin c".
    EXPECT_EQ(log, (std::vector<std::string>{"begin x", "begin c", "end c", "end x"}));
}

TEST(GlobalHotkeys, SecondProgramGetsAllRefusedAndTheFirstKeepsThem)
{
    GlobalHotkeys hotkeys;
    ASSERT_EQ(hotkeys.register_all(), std::vector<Command>{});
    received got(hotkeys);

    // The server grants a key with given modifiers to one client at a time, so the child is
    // refused while the hotkeys object here lives.
    EXPECT_EQ(second_instance_message("xcb"), all_refused);

    press({"super+ctrl+shift+z"});
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.ids.front(), Command::redo);
}

TEST(GlobalHotkeys, WithoutX11AllAreRefused)
{
    // Nothing holds the keys here, so on X11 the same program gets them all.
    EXPECT_EQ(second_instance_message("xcb"), "");
    EXPECT_EQ(second_instance_message("offscreen"), all_refused);
}

TEST(GlobalHotkeys, KeyHeldElsewhereUnderOneLockStateIsRefusedWhole)
{
    // Another client holds Win+Ctrl+Q with NumLock on only.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    xcb_keycode_t q_code = 0;
    {
        const xcb_setup_t* setup = xcb_get_setup(other);
        // Both ends count. X keycodes lie between 8 and 255, so this is at most 248 and fits the
        // uint8_t below.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            other, xcb_get_keyboard_mapping(other, setup->min_keycode, uint8_t(count)), nullptr);
        ASSERT_NE(map, nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && q_code == 0; ++k) {
            // The table is flat, with keysyms_per_keycode entries for each keycode; the first of
            // each row is the key without Shift, hence the small q.
            if (syms[k * map->keysyms_per_keycode] == 'q')
                q_code = xcb_keycode_t(setup->min_keycode + k);
        }
        // The keysyms point into the reply, so it is freed only after the search.
        std::free(map);
    }
    ASSERT_NE(q_code, 0);
    // The checked request waits for the server's answer, so the grab surely stands before
    // register_all tries the same key.
    xcb_generic_error_t* error = xcb_request_check(
        other, xcb_grab_key_checked(other, 0, first_root(other), XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2,
                                    q_code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    GlobalHotkeys hotkeys;
    // One refused lock state out of four is enough to report the whole combination, and the other
    // nine are not affected.
    EXPECT_EQ(hotkeys.register_all(), std::vector<Command>{Command::toggle_logging});
    xcb_disconnect(other);

    // Win+Ctrl+Q without NumLock is free now, and must still not count.
    received got(hotkeys);
    // Again c is the marker: a hotkey from q would arrive first and be at the front.
    press({"super+ctrl+q", "super+ctrl+c"});
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.ids.front(), Command::trim);
}

TEST(KeyMap, OnePassFindsWhatALookupForEachKeyFinds)
{
    // Keys with one keycode, with two (Shift), in a second column (upper
    // case), in no column at all, and the same key asked twice.
    const std::vector<xcb_keysym_t> wanted{XK_Num_Lock, XK_x, XK_Shift_L, XK_Shift_R, XK_A,
                                           XK_z,        XK_z, XK_space,   0x10fffff};
    xcb_connection_t* conn = qt_connection();
    vell::key_symbols syms(xcb_key_symbols_alloc(conn));
    ASSERT_TRUE(syms);
    const std::vector<std::vector<xcb_keycode_t>> each = vell::keycodes_for_each(conn, syms.get(), wanted);
    ASSERT_EQ(each.size(), wanted.size());
    // Answers are matched by position, so the key asked twice must have its full list in both
    // places.
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(each[i], vell::keycodes_for(syms.get(), wanted[i])) << "keysym 0x" << std::hex << wanted[i];
    // Two lookups that both found nothing would agree above; these make sure that x and the
    // upper-case A are found and the last keysym is not.
    EXPECT_FALSE(each[1].empty());
    EXPECT_FALSE(each[4].empty());
    EXPECT_TRUE(each[8].empty());
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before Google Test starts, so that the child never runs the tests and starts
    // children of its own.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], second_instance_flag) == 0)
            return run_second_instance(argc, argv);
    }
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "needs an X server (xcb platform)\n");
        // Fails rather than skips, so a run without an X server cannot pass for a good one.
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
