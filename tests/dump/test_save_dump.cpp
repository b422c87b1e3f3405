// Saving to and loading from real files: the ".old" generation, owner-only
// files, and failures that leave the last good files in place.

#include "dump/save_dump.h"
#include "dump_fixtures.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vell;
using namespace vell::test;
namespace fs = std::filesystem;

namespace {

// Checks save_dump and load_dump against real files, with a fresh temporary folder for each test
// that is removed afterwards. A typical test builds small tagged lists, saves them, then reads the
// target and its ".old" back by caption to see which generation sits where. Comparing the sorted
// folder listing as a whole also catches a temporary file left behind. Some tests change state of
// the whole process (umask, file size limit, signal action, Qt message handler) and put it back
// before their checks, because a failed ASSERT returns at once. The flush order test instead runs
// a separate program under strace and reads its system calls.
class SaveDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "vell-save-XXXXXX").string();
        // mkdtemp replaces the six X characters inside tmpl itself, so the string must be writable
        // and holds the real folder name only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string at(const std::string& name) const { return (dir / name).string(); }

    // Directory order is unspecified, so the names are sorted to allow comparison with a fixed
    // list. Folders and links are listed too, not just regular files.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The tag marks both entries, which tells one save from another. txt_units counts UTF-16 units
    // of two bytes, so 1 << 20 gives 2 MiB of text, enough to run into a 256 KiB file size limit.
    static DumpLists lists_of(const std::string& tag, size_t txt_units = 4)
    {
        DumpLists l;
        l.history.push_back(
            make_item({.caption = tag, .hash = 1, .time = 45000.5, .txt = std::u16string(txt_units, u'h')}));
        l.paste_list.push_back(make_item({.caption = tag + " paste", .rtf = "{\\rtf1 " + tag + "}"}));
        return l;
    }

    // A failed load and an empty history both give "<unreadable>", so a comparison fails with a
    // clear text instead of dereferencing nothing.
    static std::string caption_in(const std::string& path)
    {
        auto l = load_dump(path);
        return l && !l->history.empty() ? caption_of(*l->history[0]) : "<unreadable>";
    }

    // The mask drops the file type bits and leaves at most 07777, so the 0xFFFF returned when stat
    // fails can never equal a real mode.
    static unsigned mode_of(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
    }

    fs::path dir;
};

} // namespace

TEST_F(SaveDump, KeepsOnePredecessorGeneration)
{
    const std::string file = at("MANUAL.Vellichorandium");
    const std::string old = file + ".old";
    int flashes = 0;
    auto flash = [&] { ++flashes; };

    DumpLists none;
    ASSERT_TRUE(save_dump(file, none.history, none.paste_list, flash));
    EXPECT_EQ(fs::file_size(file), 25u);
    EXPECT_FALSE(fs::exists(old));

    // Each save moves the target one step back: after A the old file holds the empty lists, after
    // B it holds A, after C it holds B.
    for (const char* tag : {"A", "B", "C"}) {
        auto l = lists_of(tag);
        ASSERT_TRUE(save_dump(file, l.history, l.paste_list, flash));
    }
    // One flash for the empty save and one for each of the three tags.
    EXPECT_EQ(flashes, 4);
    EXPECT_EQ(caption_in(file), "C");
    EXPECT_EQ(caption_in(old), "B"); // A, the generation before, is gone
    EXPECT_EQ(names(), (std::vector<std::string>{"MANUAL.Vellichorandium", "MANUAL.Vellichorandium.old"}));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(old), 0600u);

    auto back = load_dump(file);
    ASSERT_TRUE(back);
    auto expected = lists_of("C");
    EXPECT_EQ(first_difference(*back, expected), "");
}

TEST_F(SaveDump, ReplacedFileIsOwnerOnlyWhateverItWasBefore)
{
    const std::string file = at("export.Vellichorandium");
    {
        std::ofstream(file) << "someone else's text";
    }
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    // With no umask to strip bits, the 0600 checked below has to come from save_dump itself.
    const mode_t old_mask = ::umask(0);
    auto l = lists_of("new");
    bool ok = save_dump(file, l.history, l.paste_list);
    ::umask(old_mask);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(caption_in(file), "new");
    // The predecessor is not a dump, so it is compared as raw bytes: rotation must keep whatever
    // the target held.
    std::ifstream old(file + ".old");
    std::string kept((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(kept, "someone else's text");
}

TEST_F(SaveDump, UnwritableTargetsFailAndTouchNothing)
{
    // Root ignores permission bits, so these fail for everyone.
    {
        std::ofstream(at("plain_file")) << "x";
    }
    fs::create_directory(at("folder.Vellichorandium"));
    const std::string targets[] = {
        at("folder.Vellichorandium"),
        at("no_such_folder/AUTOSAVE.Vellichorandium"),
        at("plain_file/AUTOSAVE.Vellichorandium"),
        at(std::string(300, 'n')),
    };
    // Paired with targets by index; these are the system's texts for EISDIR, ENOENT, ENOTDIR and
    // ENAMETOOLONG.
    const std::string reasons[] = {"Is a directory", "No such file or directory", "Not a directory",
                                   "File name too long"};
    auto l = lists_of("x");
    for (size_t i = 0; i < std::size(targets); ++i) {
        int flashes = 0;
        std::string error;
        EXPECT_FALSE(save_dump(
            targets[i], l.history, l.paste_list, [&] { ++flashes; }, &error))
            << targets[i];
        EXPECT_EQ(flashes, 1) << "the flash comes whatever the outcome";
        EXPECT_EQ(error, reasons[i]) << targets[i];
    }
    // Just the two entries made above remain, so no failed attempt left a temporary or ".old"
    // file.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder.Vellichorandium", "plain_file"}));
}

// A save that fails is a warning without any logging switched on; one that
// works says nothing.
namespace {
// Qt takes a plain function pointer as handler, which cannot capture, so the messages are
// collected in a global.
std::vector<std::pair<QtMsgType, QString>> logged;
void keep_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Messages of other categories are dropped, as they would upset the exact counts; the category
    // pointer may be null.
    if (context.category && QString::fromUtf8(context.category).startsWith("vell."))
        logged.emplace_back(type, text);
}
} // namespace

TEST_F(SaveDump, AFailedSaveIsAWarningByDefault)
{
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler(keep_message);
    auto l = lists_of("x");
    const std::string missing = at("no_such_folder/AUTOSAVE.Vellichorandium");
    EXPECT_FALSE(save_dump(missing, l.history, l.paste_list, nullptr, nullptr));
    // Copied before clearing, so that what the successful save logs is judged separately.
    const auto after_failure = logged;
    logged.clear();
    EXPECT_TRUE(save_dump(at("AUTOSAVE.Vellichorandium"), l.history, l.paste_list, nullptr, nullptr));
    qInstallMessageHandler(before);

    ASSERT_EQ(after_failure.size(), 1u);
    EXPECT_EQ(after_failure[0].first, QtWarningMsg);
    EXPECT_TRUE(after_failure[0].second.contains(QString::fromStdString(missing)));
    EXPECT_TRUE(after_failure[0].second.contains("No such file or directory"));
    EXPECT_TRUE(logged.empty());
}

TEST_F(SaveDump, DiskFullKeepsTheLastGoodFiles)
{
    const std::string file = at("AUTOSAVE.Vellichorandium");
    auto good_old = lists_of("older");
    auto good = lists_of("good");
    ASSERT_TRUE(save_dump(file, good_old.history, good_old.paste_list));
    ASSERT_TRUE(save_dump(file, good.history, good.paste_list));

    // A file size limit makes writes fail part way with EFBIG, as a full disk
    // does with ENOSPC, and it binds root too.
    auto big = lists_of("big", 1u << 20);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process; with it ignored, the write fails with EFBIG
    // and save_dump can report it.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise
    // the soft one again.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Failing again and again, as an autosave on a full disk would.
    std::string error;
    bool first = save_dump(file, big.history, big.paste_list, {}, &error);
    // If a failed save rotated the files anyway, "good" would move to ".old" and "older" would be
    // lost; the captions below rule that out.
    bool second = save_dump(file, big.history, big.paste_list);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_FALSE(first);
    EXPECT_EQ(error, "File too large");
    EXPECT_FALSE(second);
    EXPECT_EQ(caption_in(file), "good");
    EXPECT_EQ(caption_in(file + ".old"), "older");
    EXPECT_EQ(names(), (std::vector<std::string>{"AUTOSAVE.Vellichorandium", "AUTOSAVE.Vellichorandium.old"}));

    // Once there is room again the rotation goes on as before.
    ASSERT_TRUE(save_dump(file, big.history, big.paste_list));
    EXPECT_EQ(caption_in(file), "big");
    EXPECT_EQ(caption_in(file + ".old"), "good");
}

TEST_F(SaveDump, TemporaryFileOfAKilledSaveIsRemovedByTheNextSave)
{
    const std::string file = at("MANUAL.Vellichorandium");
    auto big = lists_of("big", 1u << 20);
    // A save killed part way: the file size limit's signal ends the child
    // in the middle of its write.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit small {
            256 * 1024, 256 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        // An ignored signal stays ignored across fork, so the default action is set explicitly. If
        // the save were not killed, the child would exit normally and the WIFSIGNALED check would
        // fail.
        std::signal(SIGXFSZ, SIG_DFL);
        save_dump(file, big.history, big.paste_list);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    std::vector<std::string> left = names();
    // The target had no name yet when the child died, so the one entry is its partial temporary
    // file.
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(left[0].starts_with("MANUAL.Vellichorandium.")) << left[0];

    // Look-alikes that are not stale files of ours stay: one a live save is
    // still writing (it holds the lock), a link, a folder, other names.
    const std::string live = at("MANUAL.Vellichorandium.Live00");
    const int live_fd = ::open(live.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(live_fd, 0);
    // A flock lock belongs to the open file description, so a second open of the file conflicts
    // with it even within this process. That lets the test play the live save itself.
    ASSERT_EQ(::flock(live_fd, LOCK_EX), 0);
    {
        std::ofstream(at("elsewhere")) << "x";
    }
    ASSERT_EQ(::symlink(at("elsewhere").c_str(), at("MANUAL.Vellichorandium.Link00").c_str()), 0);
    fs::create_directory(at("MANUAL.Vellichorandium.Fold00"));
    for (const char* other :
         {"MANUAL.Vellichorandium.short", "MANUAL.Vellichorandium.ab-123", "AUTOSAVE.Vellichorandium.Abc123"})
        std::ofstream(at(other)) << "x";

    auto l = lists_of("next");
    ASSERT_TRUE(save_dump(file, l.history, l.paste_list));
    ::close(live_fd);
    // The killed save's file, left[0], is absent while the look-alikes remain. There is no ".old"
    // either, since the target never existed before this save.
    EXPECT_EQ(names(), (std::vector<std::string>{"AUTOSAVE.Vellichorandium.Abc123", "MANUAL.Vellichorandium",
                                                 "MANUAL.Vellichorandium.Fold00", "MANUAL.Vellichorandium.Link00",
                                                 "MANUAL.Vellichorandium.Live00", "MANUAL.Vellichorandium.ab-123",
                                                 "MANUAL.Vellichorandium.short", "elsewhere"}));
    EXPECT_EQ(caption_in(file), "next");
}

// The order that makes a save survive a power loss, seen in the system calls
// themselves: the new file reaches the disk before it takes the target's
// name, the target keeps a name throughout (link, then rename), and the
// folder is flushed after the rename.
TEST_F(SaveDump, NewFileIsFlushedBeforeItTakesTheNameAndTheFolderAfter)
{
    const std::string file = at("x.Vellichorandium");
    const std::string log = at("trace");
    // LeakSanitizer cannot run under ptrace: the traced program goes without it.
    const std::string cmd = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -qq -o '" + log +
                            "' -e trace=open,openat,fsync,fdatasync,link,linkat,rename,renameat,renameat2 '" +
                            VELL_SAVE_TWICE + "' '" + file + "'";
    // strace passes on the exit status of the program it runs, so 0 means that program ended well
    // too.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    // The second save's calls: it had a predecessor to keep.
    std::vector<std::string> lines;
    for (std::ifstream in(log); in;) {
        std::string line;
        if (std::getline(in, line))
            lines.push_back(line);
    }
    auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
    // Takes the result after the last "= ", so a line ending in "= 5" gives "5". A failed open
    // gives "-1" and an error text, which matches no descriptor.
    auto fd_of = [](const std::string& line) { return line.substr(line.rfind("= ") + 2); };
    int temp_opened = -1, temp_synced = -1, linked = -1, renamed = -1, folder_synced = -1;
    std::string temp_fd, folder_fd;
    for (int i = 0; i < int(lines.size()); ++i) {
        const std::string& l = lines[size_t(i)];
        // The quoted target without its closing quote, plus a dot, matches the start of a
        // temporary name whatever its suffix.
        if (l.starts_with("open") &&
            l.find(quoted(file).substr(0, quoted(file).size() - 1) + ".") != std::string::npos &&
            l.find("O_CREAT") != std::string::npos) {
            // Opening a new temporary file resets the later marks, so the indexes end up
            // describing the last save alone.
            temp_opened = i, temp_fd = fd_of(l), temp_synced = linked = renamed = folder_synced = -1;
        } else if (l.starts_with("open") && l.find("O_DIRECTORY") != std::string::npos) {
            folder_fd = fd_of(l);
        } else if ((l.starts_with("fsync(") || l.starts_with("fdatasync(")) && temp_opened >= 0) {
            // "fsync(5)" yields "5". Descriptor numbers are reused after a close, so the rename
            // decides which flush counts: the file's before it, the folder's after it.
            const std::string fd = l.substr(l.find('(') + 1, l.find(')') - l.find('(') - 1);
            if (fd == temp_fd && renamed < 0)
                temp_synced = i;
            else if (fd == folder_fd && renamed >= 0)
                folder_synced = i;
        } else if (l.starts_with("link") && l.find(quoted(file) + ", " + quoted(file + ".old")) != std::string::npos) {
            linked = i;
        } else if (l.starts_with("rename") && l.find(", " + quoted(file) + ")") != std::string::npos) {
            renamed = i;
        }
    }
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    // A step that was not seen stays at -1 and fails its comparison, so the chain checks presence
    // as well as order.
    ASSERT_GE(temp_opened, 0) << all;
    EXPECT_GT(temp_synced, temp_opened) << all;
    EXPECT_GT(linked, temp_synced) << "the predecessor is linked once the new file is on disk\n" << all;
    EXPECT_GT(renamed, linked) << all;
    EXPECT_GT(folder_synced, renamed) << all;
    EXPECT_EQ(caption_in(file), "traced");
    EXPECT_EQ(caption_in(file + ".old"), "traced");
}

TEST_F(SaveDump, LoadRefusesWhatIsNotADumpFile)
{
    {
        std::ofstream(at("text.Vellichorandium")) << "Hello, this is not a dump file at all.\n";
    }
    // A plain blocking open of a FIFO without a writer would hang, so load_dump has to refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo(at("fifo.Vellichorandium").c_str(), 0600), 0);
    fs::create_directory(at("folder.Vellichorandium"));

    for (const char* name :
         {"missing.Vellichorandium", "text.Vellichorandium", "fifo.Vellichorandium", "folder.Vellichorandium"})
        EXPECT_FALSE(load_dump(at(name))) << name;

    // A predecessor file is read like any other.
    auto l = lists_of("kept");
    const std::string file = at("x.Vellichorandium");
    ASSERT_TRUE(save_dump(file, l.history, l.paste_list));
    // Saving empty lists pushes the first save into ".old", which is then compared in full with
    // what was saved.
    ASSERT_TRUE(save_dump(file, {}, {}));
    auto old = load_dump(file + ".old");
    ASSERT_TRUE(old);
    EXPECT_EQ(first_difference(*old, l), "");
}
