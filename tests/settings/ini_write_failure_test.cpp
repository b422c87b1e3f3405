// Writes that cannot succeed: they must say so and leave the file as it was.
// Tests may run as root, which ignores permission bits, so read-only files
// are made with the immutable attribute when running as root, and the full
// disk is simulated with a file size limit, which binds root too.

#include "settings/ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using vell::IniFile;

namespace {

const std::string sample = "; kept\n[Settings]\nMax_Hist=5\n\n[Window]\nFull_X=3\n";

// Makes a file or folder unwritable for this process until destroyed, or
// says it cannot.
class ReadOnly {
public:
    explicit ReadOnly(const std::string& path) : path_(path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return;
        mode_ = st.st_mode & 07777;
        if (::geteuid() != 0) {
            chmodded_ = ::chmod(path.c_str(), mode_ & ~0222) == 0;
            ok_ = chmodded_;
            return;
        }
        ok_ = set_immutable(true);
        immutable_ = ok_;
    }
    ~ReadOnly()
    {
        if (immutable_)
            set_immutable(false);
        if (chmodded_)
            ::chmod(path_.c_str(), mode_);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    bool ok() const { return ok_; }

private:
    bool set_immutable(bool on)
    {
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    mode_t mode_ = 0;
    bool ok_ = false;
    bool chmodded_ = false;
    bool immutable_ = false;
};

// Lowers this process's file size limit for its lifetime; writes past it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(IniWriteFailure, FolderThatDoesNotExist)
{
    TempFolder dir;
    const std::string path = dir.file("missing/Vellichorandium.ini");
    IniFile ini(path);
    EXPECT_FALSE(ini.write_integer("Settings", "Max_Hist", 1));
    EXPECT_FALSE(ini.write_integers("Window", {{"Pos_X", 1}, {"Pos_Y", 2}}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_EQ(ini.write_error_message(), "Unable to write to " + path);
}

TEST(IniWriteFailure, FolderInTheFilesPlace)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    std::filesystem::create_directory(path);
    EXPECT_FALSE(IniFile(path).write_integer("Settings", "Max_Hist", 1));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(IniWriteFailure, ReadOnlyFileIsLeftIntact)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    put_file(path, sample);
    {
        ReadOnly guard(path);
        if (!guard.ok())
            GTEST_SKIP() << "this file system cannot make a file read-only for this user";
        IniFile ini(path);
        EXPECT_FALSE(ini.write_integer("Settings", "Max_Hist", 1));
        EXPECT_FALSE(ini.write_integer("Settings", "New_Key", 1));
        EXPECT_FALSE(ini.write_integers("Window", {{"Full_X", 0}, {"Full_Y", 0}}));
        EXPECT_EQ(ini.read_integer("Settings", "Max_Hist", 0), 5);
    }
    EXPECT_EQ(file_bytes(path), sample);
    EXPECT_TRUE(IniFile(path).write_integer("Settings", "Max_Hist", 1));
}

TEST(IniWriteFailure, ReadOnlyFolderWithoutTheFile)
{
    TempFolder dir;
    const std::string sub = dir.file("ro");
    std::filesystem::create_directory(sub);
    const std::string path = sub + "/Vellichorandium.ini";
    {
        ReadOnly guard(sub);
        if (!guard.ok())
            GTEST_SKIP() << "this file system cannot make a folder read-only for this user";
        EXPECT_FALSE(IniFile(path).write_integer("Settings", "Max_Hist", 1));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniWriteFailure, FullDiskKeepsTheOldContent)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    put_file(path, sample);
    bool grow_ok = true, new_section_ok = true, shrink_ok = false;
    {
        FileSizeLimit limit(sample.size());
        ASSERT_TRUE(limit.ok());
        IniFile ini(path);
        grow_ok = ini.write_integer("Settings", "Max_Hist", 123456); // value grows
        new_section_ok = ini.write_integer("Other", "Key", 1);       // file grows at its end
        shrink_ok = ini.write_integer("Window", "Full_X", 0);        // same size
    }
    EXPECT_FALSE(grow_ok);
    EXPECT_FALSE(new_section_ok);
    EXPECT_TRUE(shrink_ok) << "a write that needs no more space must still work";
    std::string expected = sample;
    expected.replace(expected.find("Full_X=3"), 8, "Full_X=0");
    EXPECT_EQ(file_bytes(path), expected);

    // With room again, the same write works.
    EXPECT_TRUE(IniFile(path).write_integer("Settings", "Max_Hist", 123456));
    EXPECT_EQ(IniFile(path).read_integer("Settings", "Max_Hist", 0), 123456);
}

TEST(IniWriteFailure, FullDiskDoesNotLeaveANewEmptyFile)
{
    TempFolder dir;
    const std::string path = dir.file("Vellichorandium.ini");
    bool ok = true;
    {
        FileSizeLimit limit(0);
        ASSERT_TRUE(limit.ok());
        ok = IniFile(path).write_integer("Settings", "Max_Hist", 1);
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A settings file that is a link: followed only when the link is the user's
// own, and then only to a regular file.
TEST(IniWriteFailure, LinkedSettingsFile)
{
    TempFolder dir;
    const std::string copy = dir.file("passwd-copy");
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    put_file(copy, passwd);
    const std::string ini = dir.file("Vellichorandium.ini");
    ASSERT_EQ(::symlink(copy.c_str(), ini.c_str()), 0);

    // The user's own link to a file of theirs (dotfiles kept elsewhere).
    IniFile f(ini);
    ASSERT_TRUE(f.write_integer("Window", "Pos_X", 7));
    EXPECT_EQ(file_bytes(copy), passwd + "\n[Window]\nPos_X=7\n");
    struct stat st {};
    ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";

    // Links to what is not a regular file are never written through.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    for (const std::string& target : {std::string("/dev/null"), dir.file("fifo"), dir.file("folder")}) {
        const std::string link = dir.file("to-" + std::filesystem::path(target).filename().string() + ".ini");
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        EXPECT_FALSE(IniFile(link).write_integer("Window", "Pos_X", 1)) << target;
    }

    // A link that belongs to someone else is not followed.
    put_file(copy, passwd);
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    ASSERT_EQ(::lchown(ini.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(f.write_integer("Window", "Pos_X", 7));
    EXPECT_FALSE(f.write_integer("Settings", "Max_Hist", 5));
    EXPECT_EQ(file_bytes(copy), passwd);
}

} // namespace
