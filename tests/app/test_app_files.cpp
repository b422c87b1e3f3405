// Where the real form keeps its files, what it says when it cannot, and the
// "Start at login" entry, on a private X server.
#include "app_support.h"

#include "app/autostart.h"
#include "app/page_browser.h"
#include "dump/save_dump.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vell;
using namespace vell::test;

namespace {

bool exists(const std::string& path)
{
    return QFile::exists(QString::fromStdString(path));
}

// Drops one trailing slash, so "/a/data/" gives "/a/data", the form QDir::absolutePath returns;
// "/" alone stays as it is.
std::string no_slash(std::string dir)
{
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// A form started from the arguments and environment as main() starts it.
struct Started {
    std::unique_ptr<MainForm> form;
    std::string message; // the start-up box, if any

    Started(std::vector<std::string> args, const PathEnv& env)
    {
        // Text left by an earlier test would be captured by the first poll and spoil the counts
        // that follow.
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        std::string error;
        std::optional<AppPaths> paths = paths_for_run(take_dir_option(args), env, &error);
        if (!paths)
            throw std::runtime_error(error);
        form = std::make_unique<MainForm>(std::move(*paths));
        form->set_quit_on_close(false);
        // Answers a box shown during start-up, and only then.
        QTimer watch;
        // A modal box holds FormCreate in an event loop of its own, where this timer still fires
        // and closes it. The texts of several boxes are joined in message.
        watch.setInterval(30);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                message += box->text().toStdString();
                box->close();
            }
        });
        watch.start();
        form->FormCreate();
        watch.stop();
        // Past this point a capture is a change after start-up, not the first poll's.
        wait_until([&] { return form->engine().first_poll_done(); });
    }
};

struct FolderRow {
    const char* what;
    bool dir_option;
    bool xdg_set;
    bool runtime_set;
};

TEST(Folders, FilesLandInTheChosenFolders)
{
    // Columns: --dir given, XDG config and data set, runtime folder set. --dir wins over the
    // others, so its row sets them all.
    const FolderRow rows[] = {
        {"XDG set", false, true, true},
        {"XDG unset: under HOME", false, false, true},
        {"--dir", true, true, true},
        {"no runtime folder: the page goes to the data folder", false, true, false},
    };
    for (const FolderRow& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir tmp;
        const std::string base = tmp.path().toStdString();
        // An empty string stands for a variable that is not set.
        PathEnv env{base + "/home", row.xdg_set ? base + "/cfg" : "", row.xdg_set ? base + "/data" : "",
                    row.runtime_set ? base + "/run" : ""};
        std::vector<std::string> args;
        if (row.dir_option)
            args = {"--dir", base + "/portable"};

        // The expected folders are worked out here with their closing slash. For "XDG unset" the
        // config folder is base/home/.config/vellichorandium/; with no runtime folder the page
        // shares the data folder.
        std::string config, data, runtime;
        if (row.dir_option) {
            config = data = runtime = base + "/portable/";
        } else {
            config = (row.xdg_set ? base + "/cfg" : base + "/home/.config") + "/vellichorandium/";
            data = (row.xdg_set ? base + "/data" : base + "/home/.local/share") + "/vellichorandium/";
            runtime = row.runtime_set ? base + "/run/vellichorandium/" : data;
        }

        // The user's folders are made owner-only.
        Started s(args, env);
        MainForm& form = *s.form;
        const FormControls& c = form.controls();
        EXPECT_EQ(s.message, "");
        for (const std::string& dir : {config, data, runtime}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
            // The 0700 rule applies to the per-user folders only; for --dir the mode is compared
            // with itself, so whatever it is passes.
            EXPECT_EQ(st.st_mode & 0777, row.dir_option ? st.st_mode & 0777 : 0700u) << dir;
        }

        xclip_copy("where does it go");
        ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));

        c.b_htm->click();
        EXPECT_TRUE(exists(runtime + "tmp.htm"));
        EXPECT_EQ(c.e_htm->source().toLocalFile().toStdString(), runtime + "tmp.htm");
        form.menu_saveClick();
        ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
        EXPECT_TRUE(exists(data + "MANUAL.Vellichorandium"));
        form.store_settings();
        EXPECT_TRUE(exists(config + "Vellichorandium.ini"));

        QString folder;
        // Set up before the click: the dialog is modal, so the click returns only after this has
        // noted the folder and dismissed it.
        answer_next<QFileDialog>([&](QFileDialog* dlg) {
            folder = dlg->directory().absolutePath();
            dlg->reject();
        });
        c.b_import->click();
        EXPECT_EQ(folder.toStdString(), no_slash(data));

        // What one run saved on exit, the next one finds.
        form.b_quitClick();
        // The exit save runs on the worker, so the form must stay alive until it is done; only
        // then is it reset.
        ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
        EXPECT_TRUE(exists(data + "LASTCLOSE.Vellichorandium"));
        EXPECT_FALSE(exists(runtime + "tmp.htm"));
        s.form.reset();
        QDir home(QString::fromStdString(base + "/home"));
        // Only the "XDG unset" row may write below HOME. The others must leave it missing or
        // empty.
        if (row.xdg_set || row.dir_option) {
            EXPECT_TRUE(!home.exists() || home.isEmpty());
        }
    }
}

TEST(Folders, UnusableFoldersAreSaidOnceAndCaptureGoesOn)
{
    QTemporaryDir tmp;
    const std::string file = tmp.path().toStdString() + "/not a folder";
    // A plain file in the place of HOME: each folder below it fails with ENOTDIR, whoever runs the
    // test. Mode bits would not stop root.
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    Started s({}, PathEnv{file, "", "", ""});
    MainForm& form = *s.form;
    const FormControls& c = form.controls();
    EXPECT_NE(s.message.find("Cannot use the folder " + file + "/.config/vellichorandium/: Not a directory"),
              std::string::npos)
        << s.message;
    EXPECT_NE(s.message.find("Cannot use the folder " + file + "/.local/share/vellichorandium/: Not a directory"),
              std::string::npos)
        << s.message;

    // It runs on: captures, shows, and the settings write that fails says nothing more.
    xclip_copy("still captured");
    ASSERT_TRUE(wait_until([&] { return c.list->count() == 1; }));
    c.b_txt->click();
    std::string later;
    // No box should come from store_settings, so this answer stays armed and takes the save error
    // further down instead.
    answer_next<QMessageBox>([&](QMessageBox* box) {
        later = box->text().toStdString();
        box->close();
    });
    form.store_settings();
    QTest::qWait(200);
    EXPECT_EQ(later, "");

    // A save reports its own error as before (to the answer still waiting).
    form.menu_saveClick();
    ASSERT_TRUE(wait_until([&] { return !form.dumps_busy(); }));
    EXPECT_EQ(later,
              "Manual save error!\n" + file + "/.local/share/vellichorandium/MANUAL.Vellichorandium: Not a directory");
}

// The program started from an entry, as a desktop's session starts it.
qint64 launch_and_find(const std::string& entry)
{
    // The program inherits gio's output, which must outlive gio.
    QProcess gio;
    gio.setStandardOutputFile(QProcess::nullDevice());
    gio.setStandardErrorFile(QProcess::nullDevice());
    gio.start("gio", {"launch", QString::fromStdString(entry)});
    gio.waitForFinished(10000);
    // -1 covers a gio that failed; after a timeout the last value tried is returned, so the caller
    // asks for a pid above 0.
    if (gio.exitCode() != 0)
        return -1;
    qint64 pid = -1;
    wait_until(
        [&] {
            // The window is looked up by its title, and the first match's owner is the program.
            // Nothing found yet means another try.
            QByteArray ids = run("xdotool", {"search", "--name", "Vellichorandium v"});
            if (ids.trimmed().isEmpty())
                return false;
            pid = run("xdotool", {"getwindowpid", QString::fromLatin1(ids.split('\n').first())}).trimmed().toLongLong();
            return pid > 0;
        },
        15000);
    return pid;
}

TEST(StartAtLogin, WritesAndRemovesAnEntryThatStartsTheProgram)
{
    QTemporaryDir tmp;
    const std::string base = tmp.path().toStdString();
    const std::string config_home = base + "/config home";
    // Set in this process's environment, which the started program inherits too; the entry is
    // expected below it.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_home));
    const std::string entry = config_home + "/autostart/vellichorandium.desktop";

    // The program behind a path that needs quoting in an entry.
    const std::string bin_dir = base + "/bin $dir's \"x\"";
    // Space, dollar, apostrophe and double quotes all stand in this path, so an unquoted or
    // half-quoted Exec would not start the program.
    const std::string program = bin_dir + "/vell ichorandium";
    QDir().mkpath(QString::fromStdString(bin_dir));
    ASSERT_TRUE(QFile::link(VELL_BINARY_DIR "/vellichorandium", QString::fromStdString(program)));
    const std::string portable = base + "/files here";

    {
        Started s({"--dir", portable}, process_path_env());
        MainForm& form = *s.form;
        const FormControls& c = form.controls();
        // The entry must name the link, not the test that is running.
        form.set_program_path(program);
        EXPECT_TRUE(c.menu_autostart->isCheckable());
        EXPECT_FALSE(c.menu_autostart->isChecked());

        c.menu_autostart->trigger();
        EXPECT_TRUE(c.menu_autostart->isChecked());
        ASSERT_TRUE(exists(entry));
        int rc = -1;
        QByteArray out = run("desktop-file-validate", {QString::fromStdString(entry)}, {}, &rc);
        EXPECT_EQ(rc, 0) << out.toStdString();

        c.menu_autostart->trigger();
        EXPECT_FALSE(c.menu_autostart->isChecked());
        EXPECT_FALSE(exists(entry));
        c.menu_autostart->trigger();
        ASSERT_TRUE(exists(entry));

        // The item follows the file when someone else removes it.
        QFile::remove(QString::fromStdString(entry));
        // Opening the menu makes the item look at the file again; the trigger after it then writes
        // the entry anew.
        c.menu->popup(QPoint(10, 10));
        EXPECT_FALSE(c.menu_autostart->isChecked());
        c.menu->hide();
        c.menu_autostart->trigger();
        ASSERT_TRUE(exists(entry));
    }

    // Its Exec starts the program with the same folder.
    QFile written(QString::fromStdString(entry));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    qint64 pid = launch_and_find(entry);
    ASSERT_GT(pid, 0) << written.readAll().toStdString();
    ::kill(pid_t(pid), SIGTERM);
    // Signal 0 only asks whether the process exists, so this waits for it to be gone. The settings
    // file in the --dir folder then shows that Exec passed the folder on.
    EXPECT_TRUE(wait_until([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
    EXPECT_TRUE(exists(portable + "/Vellichorandium.ini"));

    // An autostart folder that cannot be made: said, and the item stays off.
    const std::string file = base + "/plain";
    // A file where the config folder should be, so autostart/ below it cannot be made.
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(file));
    {
        Started s({"--dir", portable}, process_path_env());
        std::string said;
        answer_next<QMessageBox>([&](QMessageBox* box) {
            said = box->text().toStdString();
            box->close();
        });
        s.form->controls().menu_autostart->trigger();
        EXPECT_EQ(said, "Cannot use the folder " + file + "/autostart/: Not a directory");
        EXPECT_FALSE(s.form->controls().menu_autostart->isChecked());
    }
    // The variable belongs to the whole process and would reach later tests.
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(StartAtLogin, ExecArgumentsAreQuotedWhereNeeded)
{
    // Argument and its form in Exec. Reserved characters bring on double quotes, and inside them a
    // double quote, backtick, dollar and backslash get a backslash; % is doubled without quotes,
    // since it starts a field code. An empty argument needs quotes to exist at all.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/vellichorandium", "/usr/bin/vellichorandium"},
        {"/a b", "\"/a b\""},
        {"/a$b", "\"/a\\$b\""},
        {"/a\"b", "\"/a\\\"b\""},
        {"/a\\b", "\"/a\\\\b\""},
        {"/a`b", "\"/a\\`b\""},
        {"/100%", "/100%%"},
        {"", "\"\""},
    };
    for (auto [arg, want] : cases)
        EXPECT_EQ(exec_argument(arg), want) << arg;
    // The file's own escape doubles each backslash once more.
    EXPECT_NE(autostart_entry("/a\\b", {}).find("Exec=\"/a\\\\\\\\b\"\n"), std::string::npos);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
