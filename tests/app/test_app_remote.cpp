// `vellichorandium <command>` against the program running as a process of its
// own on a private X server, with xclip as the other program and the
// clipboard, the dump file and the status line as witnesses.

#include "remote_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vell::test;

namespace {

struct Status {
    bool logging = false;
    int history = -1;
    int paste = -1;
    QString mode;
};

Status parse_status(const QString& line)
{
    static const QRegularExpression re(
        R"(^logging (on|off), (\d+) history items?, (\d+) paste-list items?, (full window|square|tray)$)");
    Status s;
    const auto m = re.match(line);
    if (!m.hasMatch())
        return s;
    s.logging = m.captured(1) == "on";
    s.history = m.captured(2).toInt();
    s.paste = m.captured(3).toInt();
    s.mode = m.captured(4);
    return s;
}

QByteArray paste()
{
    QProcess p;
    p.start("xclip", {"-selection", "clipboard", "-o"});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// Returns once xclip serves `text`: its background process takes the clipboard
// only after the one we ran has ended, which on a loaded machine can be late.
void copy(const QByteArray& text)
{
    run_to_end("xclip", {"-selection", "clipboard", "-i"}, QProcessEnvironment::systemEnvironment(), text);
    if (!wait_until([&text] { return paste() == text; }, 60000))
        ADD_FAILURE() << "xclip never took the clipboard for: " << text.toStdString();
}

int mode_of(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

class Remote : public ::testing::Test {
protected:
    QTemporaryDir runtime;

    void SetUp() override
    {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString socket_dir() const { return runtime.path() + "/vellichorandium"; }
    QStringList sockets() const { return QDir(socket_dir()).entryList({"*.socket"}, QDir::System); }
    QString socket_path() const
    {
        const QStringList s = sockets();
        return s.size() == 1 ? socket_dir() + "/" + s[0] : QString();
    }
};

// Waits for the status line to satisfy `ok`; returns the last one read.
Status wait_status(const RunningCopy& prog, const std::function<bool(const Status&)>& ok)
{
    Status s;
    wait_until([&] {
        s = parse_status(prog.status());
        return ok(s);
    });
    return s;
}

// Started with a known text on the clipboard, which the program has taken as
// its first item: later counts then start from there.
bool start_on_known_clipboard(RunningCopy& prog)
{
    copy("at start");
    if (!prog.start())
        return false;
    return wait_until([&] { return parse_status(prog.status()).history == 1; });
}

TEST_F(Remote, EachCommandRunsItsHotkeyAction)
{
    RunningCopy prog(runtime.path());
    ASSERT_TRUE(start_on_known_clipboard(prog));
    Status s = parse_status(prog.status());
    ASSERT_EQ(s.mode, "full window") << prog.status().toStdString();
    const int start_history = s.history;

    copy("  first  ");
    s = wait_status(prog, [&](const Status& st) { return st.history == start_history + 1; });
    ASSERT_EQ(s.history, start_history + 1);

    Outcome trim = prog.command({"trim"});
    EXPECT_EQ(trim.code, 0) << trim.err.toStdString();
    EXPECT_EQ(trim.out, "");
    EXPECT_TRUE(wait_until([] { return paste() == "first"; })) << paste().toStdString();
    // The trimmed text is new to the history, so it is captured in turn.
    s = wait_status(prog, [&](const Status& st) { return st.history == start_history + 2; });
    EXPECT_EQ(s.history, start_history + 2);

    EXPECT_EQ(prog.command({"add"}).code, 0);
    s = wait_status(prog, [](const Status& st) { return st.paste == 1; });
    EXPECT_EQ(s.paste, 1);
    const int before_second = parse_status(prog.status()).history;
    copy("second");
    wait_status(prog, [&](const Status& st) { return st.history == before_second + 1; });
    EXPECT_EQ(prog.command({"add"}).code, 0);
    s = wait_status(prog, [](const Status& st) { return st.paste == 2; });
    EXPECT_EQ(s.paste, 2);
    const int before_all = parse_status(prog.status()).history;
    EXPECT_EQ(prog.command({"all"}).code, 0);
    EXPECT_TRUE(wait_until([] {
        const QByteArray all = paste();
        return all.contains("first") && all.contains("second") && all.indexOf("first") < all.indexOf("second");
    })) << paste().toStdString();
    s = wait_status(prog, [&](const Status& st) { return st.history == before_all + 1; });
    EXPECT_EQ(s.history, before_all + 1) << "the joined text is captured";

    // Undo takes an older item; Redo comes back to the one before.
    const QByteArray before = paste();
    EXPECT_EQ(prog.command({"undo"}).code, 0);
    EXPECT_TRUE(wait_until([&] { return paste() != before && !paste().isEmpty(); }));
    EXPECT_EQ(prog.command({"redo"}).code, 0);
    EXPECT_TRUE(wait_until([&] { return paste() == before; })) << paste().toStdString();

    EXPECT_EQ(prog.command({"save"}).code, 0);
    QFile manual(prog.work.path() + "/MANUAL.Vellichorandium");
    ASSERT_TRUE(wait_until([&] { return manual.exists() && manual.size() > 0; }));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    EXPECT_TRUE(manual.readAll().contains("second"));

    const int items = parse_status(prog.status()).history;
    EXPECT_EQ(prog.command({"delete"}).code, 0);
    s = wait_status(prog, [&](const Status& st) { return st.history == items - 1; });
    EXPECT_EQ(s.history, items - 1);

    // Logging off: a copy is not taken until logging is back on.
    EXPECT_EQ(prog.command({"logging"}).code, 0);
    s = parse_status(prog.status());
    EXPECT_FALSE(s.logging);
    const int off_items = s.history;
    copy("copied while off");
    QThread::msleep(500);
    EXPECT_EQ(parse_status(prog.status()).history, off_items);
    EXPECT_EQ(prog.command({"logging"}).code, 0);
    s = wait_status(prog, [&](const Status& st) { return st.logging && st.history == off_items + 1; });
    EXPECT_TRUE(s.logging);
    EXPECT_EQ(s.history, off_items + 1);

    // Modes: toggle both ways; show brings up the full window from the square.
    EXPECT_EQ(prog.command({"toggle"}).code, 0);
    EXPECT_EQ(parse_status(prog.status()).mode, "square");
    EXPECT_EQ(prog.command({"show"}).code, 0);
    EXPECT_EQ(parse_status(prog.status()).mode, "full window");
    EXPECT_EQ(prog.command({"toggle"}).code, 0);
    EXPECT_EQ(prog.command({"toggle"}).code, 0);
    EXPECT_EQ(parse_status(prog.status()).mode, "full window");

    // The client starts no GUI: a platform plugin that does not exist would
    // end any program that made one.
    QProcessEnvironment no_gui = prog.env;
    no_gui.insert("QT_QPA_PLATFORM", "no-such-platform");
    Outcome st = run_to_end(program_path(), {"status"}, no_gui);
    EXPECT_EQ(st.code, 0) << st.err.toStdString();
    EXPECT_EQ(parse_status(st.out.trimmed()).mode, "full window") << st.out.toStdString();
}

TEST_F(Remote, CommandLineWithoutARunningProgram)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    struct Case {
        QStringList args;
        int code;
        QString out; // contained in standard output
        QString err; // contained in standard error
    };
    const Case cases[] = {
        {{"trim"}, 1, "", "Vellichorandium is not running\n"},
        {{"status"}, 1, "", "Vellichorandium is not running\n"},
        {{"bogus"}, 2, "", "usage: vellichorandium"},
        {{"trim", "add"}, 2, "", "usage: vellichorandium"},
        {{"--no-such-option"}, 2, "", "usage: vellichorandium"},
        {{"TRIM"}, 2, "", "unknown command 'TRIM'"},
        {{"--help"}, 0, "logging", ""},
        {{"--version"}, 0, "clipboard: X11\n", ""},
    };
    for (const Case& c : cases) {
        Outcome o = run_to_end(program_path(), c.args, env);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(o.code, c.code) << what;
        EXPECT_TRUE(o.out.contains(c.out)) << what << ": " << o.out.toStdString();
        EXPECT_TRUE(o.err.contains(c.err)) << what << ": " << o.err.toStdString();
    }
    // Help names every command and where commands go.
    const QString help = run_to_end(program_path(), {"--help"}, env).out;
    for (const char* cmd :
         {"toggle", "trim", "add", "all", "undo", "redo", "save", "delete", "logging", "show", "status"})
        EXPECT_TRUE(help.contains(QString("  ") + cmd + " ")) << cmd;
    EXPECT_TRUE(help.contains(socket_dir())) << help.toStdString();
}

TEST_F(Remote, SocketIsPrivateAndOnePerDisplay)
{
    // A second X server beside the test's own.
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QByteArray number;
    ASSERT_TRUE(wait_until([&] {
        number += xvfb.readAllStandardOutput();
        return number.endsWith('\n');
    }));
    const QString other_display = ":" + QString::fromLatin1(number.trimmed());

    RunningCopy here(runtime.path());
    RunningCopy there(runtime.path(), other_display);
    ASSERT_TRUE(here.start());
    ASSERT_TRUE(there.start());
    EXPECT_EQ(sockets().size(), 2) << sockets().join(' ').toStdString();
    EXPECT_EQ(mode_of(socket_dir()), 0700);
    for (const QString& s : sockets())
        EXPECT_EQ(mode_of(socket_dir() + "/" + s), 0600) << s.toStdString();

    EXPECT_EQ(here.command({"toggle"}).code, 0);
    EXPECT_EQ(parse_status(here.status()).mode, "square");
    EXPECT_EQ(parse_status(there.status()).mode, "full window");
    there.stop();
    here.stop();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

// One copy per display: a second start brings up the running copy's full
// window and ends, also when it was given another folder, which it names.
TEST_F(Remote, SecondStartHandsOver)
{
    RunningCopy first(runtime.path());
    ASSERT_TRUE(first.start());
    const QString first_dir = QDir(first.work.path()).canonicalPath();
    // Visible windows of the first copy larger than the square.
    auto visible_full_windows = [&] {
        QStringList full;
        const QString ids = run_to_end("xdotool",
                                       {"search", "--onlyvisible", "--pid", QString::number(first.process.processId()),
                                        "--name", "Vellichorandium v1\\.2"},
                                       QProcessEnvironment::systemEnvironment())
                                .out;
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            const QString geo =
                run_to_end("xdotool", {"getwindowgeometry", "--shell", id}, QProcessEnvironment::systemEnvironment())
                    .out;
            static const QRegularExpression width(R"(WIDTH=(\d+))");
            if (const auto m = width.match(geo); m.hasMatch() && m.captured(1).toInt() > 16)
                full << id;
        }
        return full;
    };

    struct Case {
        const char* what;
        bool other_folder;
    } cases[] = {{"its own folder", false}, {"another folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(first.command({"toggle"}).code, 0);
        ASSERT_EQ(parse_status(first.status()).mode, "square");
        ASSERT_TRUE(wait_until([&] { return visible_full_windows().isEmpty(); }));

        QTemporaryDir other;
        QElapsedTimer t;
        t.start();
        const Outcome o =
            run_to_end(program_path(), {"--dir", c.other_folder ? other.path() : first.work.path()}, first.env);
        const qint64 took = t.elapsed();
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        EXPECT_LT(took, 5000) << "a second start that waits on something"; // the answer itself is due within 1 s
        EXPECT_EQ(o.out.contains(first_dir), c.other_folder) << o.out.toStdString();
        EXPECT_TRUE(o.out.contains("already runs")) << o.out.toStdString();
        EXPECT_TRUE(QDir(other.path()).isEmpty()) << "the second start made files";

        EXPECT_EQ(parse_status(first.status()).mode, "full window");
        EXPECT_TRUE(wait_until([&] { return !visible_full_windows().isEmpty(); })) << "the window is not shown";
    }
    EXPECT_EQ(sockets().size(), 1);

    // A copy that holds the display but has stopped is not doubled.
    const auto pid = pid_t(first.process.processId());
    ASSERT_GT(pid, 0); // 0 would stop this whole test run
    ::kill(pid, SIGSTOP);
    QTemporaryDir other;
    const Outcome o = run_to_end(program_path(), {"--dir", other.path()}, first.env);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("did not answer")) << o.err.toStdString();
    EXPECT_TRUE(QDir(other.path()).isEmpty());
}

TEST_F(Remote, StaleSocketIsReplacedLiveOneKept)
{
    auto first = std::make_unique<RunningCopy>(runtime.path());
    ASSERT_TRUE(first->start());
    const QString path = socket_path();
    ASSERT_FALSE(path.isEmpty());

    // A second start leaves the first copy's socket alone (see
    // SecondStartHandsOver for what it does instead).
    RunningCopy second(runtime.path());
    second.process.start(program_path(), {"--dir", second.work.path()});
    ASSERT_TRUE(second.process.waitForStarted());
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(first->command({"save"}).code, 0);
    EXPECT_TRUE(wait_until([&] { return QFile::exists(first->work.path() + "/MANUAL.Vellichorandium"); }));
    EXPECT_FALSE(QFile::exists(second.work.path() + "/MANUAL.Vellichorandium"));

    // A crash leaves the socket file behind.
    const auto first_pid = pid_t(first->process.processId());
    ASSERT_GT(first_pid, 0); // 0 would kill this whole test run
    ::kill(first_pid, SIGKILL);
    first->process.waitForFinished(5000);
    ASSERT_TRUE(QFile::exists(path));
    Outcome o = first->command({"status"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "Vellichorandium is not running\n");
    first.reset();

    RunningCopy third(runtime.path());
    ASSERT_TRUE(third.start()) << "the stale socket was not replaced";
    EXPECT_EQ(socket_path(), path);
    EXPECT_EQ(mode_of(path), 0600);
}

// Commands never wait on another program: not on a clipboard owner that has
// stopped answering, and the client not on a program that has.
TEST_F(Remote, NothingWaitsOnAStalledProgram)
{
    RunningCopy prog(runtime.path());
    ASSERT_TRUE(start_on_known_clipboard(prog));
    const int items = 1;
    QProcess owner;
    owner.start(VELL_CLIP_OFFER, {"text/plain", "  held by a stalled owner  "});
    ASSERT_TRUE(owner.waitForStarted());
    ASSERT_EQ(wait_status(prog, [&](const Status& st) { return st.history == items + 1; }).history, items + 1);
    // A pid of 0 would stop this whole test run.
    const auto owner_pid = pid_t(owner.processId());
    ASSERT_GT(owner_pid, 0);
    ::kill(owner_pid, SIGSTOP);
    for (const char* cmd : {"trim", "add", "status"}) {
        Outcome o = prog.command({cmd});
        EXPECT_EQ(o.code, 0) << cmd << ": " << o.err.toStdString();
    }
    ::kill(owner_pid, SIGCONT);
    owner.kill();
    owner.waitForFinished(5000);

    const auto prog_pid = pid_t(prog.process.processId());
    ASSERT_GT(prog_pid, 0);
    ::kill(prog_pid, SIGSTOP);
    Outcome o = prog.command({"status"});
    ::kill(prog_pid, SIGCONT);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "no answer from the running program\n");
    EXPECT_EQ(prog.command({"status"}).code, 0);
}

TEST_F(Remote, UntrustedInputIsRefusedWithoutEffect)
{
    RunningCopy prog(runtime.path());
    ASSERT_TRUE(start_on_known_clipboard(prog));
    copy("  keep  these  spaces  ");
    const int items = wait_status(prog, [](const Status& st) { return st.history == 2; }).history;
    ASSERT_EQ(items, 2);
    const QString path = socket_path();
    ASSERT_FALSE(path.isEmpty());

    struct Case {
        QByteArray line;
        QByteArray answer;
    };
    const Case cases[] = {
        {QByteArray(100, 't') + "\n", "refused\n"},
        {QByteArray(5000, 'x'), "refused\n"},
        {QByteArray("trim\0\n", 6), "refused\n"},
        {"\x01\xfftrim\n", "refused\n"},
        {"TRIM\n", "refused\n"},
        {"trim now\n", "refused\n"},
        // Only pick takes an activation token, and only a plain one.
        {"trim token-1\n", "refused\n"},
        {"pick two words\n", "refused\n"},
        {"pick tok\x01en\n", "refused\n"},
        {"pick " + QByteArray(101, 'k') + "\n", "refused\n"},
        {"pick \n", "refused\n"},
        {"trim\r\n", "refused\n"},
        {"../../trim\n", "refused\n"},
        {"\n", "refused\n"},
        {"bogus\n", "unknown command\n"},
    };
    for (const Case& c : cases) {
        QLocalSocket s;
        s.connectToServer(path);
        ASSERT_TRUE(s.waitForConnected(5000));
        s.write(c.line);
        QByteArray got;
        wait_until([&] {
            s.waitForReadyRead(20);
            got += s.readAll();
            return got.endsWith('\n') || s.state() == QLocalSocket::UnconnectedState;
        });
        EXPECT_EQ(got, c.answer) << c.line.left(40).toStdString();
    }

    // Clients that never finish their line hold nothing up: a copy made
    // meanwhile is captured, and they are let go.
    QLocalSocket silent;
    QLocalSocket partial;
    silent.connectToServer(path);
    partial.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(5000));
    ASSERT_TRUE(partial.waitForConnected(5000));
    partial.write("trim");
    partial.flush();
    copy("copied while a client stalls");
    const Status s = wait_status(prog, [&](const Status& st) { return st.history == items + 1; });
    EXPECT_EQ(s.history, items + 1);
    EXPECT_TRUE(wait_until([&] {
        silent.waitForDisconnected(20);
        partial.waitForDisconnected(20);
        return silent.state() == QLocalSocket::UnconnectedState && partial.state() == QLocalSocket::UnconnectedState;
    }));
    // Nothing was trimmed by any of them.
    EXPECT_EQ(paste(), "copied while a client stalls");
    EXPECT_EQ(prog.command({"status"}).code, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
