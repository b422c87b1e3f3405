// Where the command socket goes: one name per display, and a folder that is
// this user's alone.

#include "app/command_socket.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vell;

namespace {

struct Env {
    const char* wayland;
    const char* x11;
};

void set(const Env& e)
{
    for (auto [name, value] : {std::pair{"WAYLAND_DISPLAY", e.wayland}, std::pair{"DISPLAY", e.x11}}) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
}

std::string key_for(const Env& e)
{
    set(e);
    return display_key();
}

TEST(CommandSocket, OneNamePerDisplay)
{
    // The same display however it is written...
    EXPECT_EQ(key_for({nullptr, ":0"}), key_for({nullptr, ":0.0"}));
    EXPECT_EQ(key_for({nullptr, ":0"}), key_for({nullptr, ":0.1"}));
    EXPECT_EQ(key_for({"wayland-1", ":0"}), key_for({"/run/user/1000/wayland-1", ":5"}));
    EXPECT_EQ(key_for({"", ":0"}), key_for({nullptr, ":0"}));
    // ...and different displays apart.
    EXPECT_NE(key_for({nullptr, ":0"}), key_for({nullptr, ":1"}));
    EXPECT_NE(key_for({nullptr, ":1"}), key_for({nullptr, ":10"}));
    EXPECT_NE(key_for({nullptr, "host:1"}), key_for({nullptr, ":1"}));
    EXPECT_NE(key_for({"wayland-0", ":0"}), key_for({"wayland-1", ":0"}));
    EXPECT_NE(key_for({"wayland-0", ":0"}), key_for({nullptr, ":0"}));
    // Nothing of the variable's text escapes the folder.
    for (const char* odd : {"../../etc/x", "a/../../b", ".."}) {
        const std::string k = key_for({odd, nullptr});
        EXPECT_EQ(k.find('/'), std::string::npos) << odd;
        EXPECT_NE(k, "..") << odd;
    }
    const std::string x = key_for({nullptr, "../../x:0"});
    EXPECT_EQ(x.find('/'), std::string::npos);
}

TEST(CommandSocket, PathFitsASocketAddress)
{
    QTemporaryDir dir;
    const std::string runtime = dir.path().toStdString() + "/" + std::string(40, 'r');
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    set({std::string(200, 'w').c_str(), nullptr});
    socket_place p = command_socket_place();
    EXPECT_LE(p.socket.size(), 98u); // room for the listener's temporary name
    EXPECT_EQ(p.socket.rfind(runtime + "/vellichorandium/", 0), 0u) << p.socket;
    set({"wayland-0", nullptr});
    EXPECT_EQ(command_socket_place().socket, runtime + "/vellichorandium/wayland-0.socket");
}

// Without a runtime folder the socket goes to a folder the user owns, never
// to the shared temporary folder, where anyone could make the name first.
TEST(CommandSocket, WithoutARuntimeFolderTheCacheFolderIsUsed)
{
    QTemporaryDir dir;
    const std::string home = dir.path().toStdString();
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    set({"wayland-0", nullptr});
    for (const char* runtime : {"relative/path", ""}) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        EXPECT_EQ(command_socket_place().dir, home + "/.cache/vellichorandium") << runtime;
    }
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    const socket_place p = command_socket_place();
    EXPECT_EQ(p.dir, home + "/cache/vellichorandium");
    // Made with its missing parents, all owner-only.
    EXPECT_EQ(make_private_dir(p.dir), "");
    struct stat st {};
    ASSERT_EQ(::lstat(p.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((home + "/cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    EXPECT_EQ(command_socket_place().dir, home + "/.cache/vellichorandium");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", old_home.c_str(), 1);
}

int mode_of(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(CommandSocket, FolderIsThisUsersAlone)
{
    QTemporaryDir base;
    const std::string made = base.path().toStdString() + "/made";
    EXPECT_EQ(make_private_dir(made), "");
    EXPECT_EQ(mode_of(made), 0700);

    const std::string open = base.path().toStdString() + "/open";
    ::mkdir(open.c_str(), 0777);
    ::chmod(open.c_str(), 0777);
    EXPECT_EQ(make_private_dir(open), "");
    EXPECT_EQ(mode_of(open), 0700);

    EXPECT_EQ(check_private_dir(made), "");

    // A link put in its place, even to a folder of ours, is not taken, nor is
    // a folder others may write to.
    const std::string link = base.path().toStdString() + "/link";
    ASSERT_EQ(::symlink(made.c_str(), link.c_str()), 0);
    EXPECT_NE(make_private_dir(link), "");
    EXPECT_NE(check_private_dir(link), "");
    const std::string file = base.path().toStdString() + "/file";
    ::close(::creat(file.c_str(), 0600));
    EXPECT_NE(make_private_dir(file), "");
    EXPECT_NE(check_private_dir(file), "");
    ::chmod(open.c_str(), 0777);
    EXPECT_NE(check_private_dir(open), "");
}

TEST(CommandSocket, OneCopyHoldsTheLock)
{
    QTemporaryDir base;
    const std::string path = base.path().toStdString() + "/x.lock";
    {
        InstanceLock first(path);
        EXPECT_TRUE(first.held());
        InstanceLock second(path);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.busy());
    }
    InstanceLock again(path);
    EXPECT_TRUE(again.held());
    InstanceLock nowhere(base.path().toStdString() + "/no/such/folder/x.lock");
    EXPECT_FALSE(nowhere.held());
    EXPECT_FALSE(nowhere.busy());
}

} // namespace
