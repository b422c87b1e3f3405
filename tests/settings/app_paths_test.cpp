/*
 * Tests which folders the program uses for settings, data and run-time files, and what happens
 * when they cannot be made. user_paths works out names from a PathEnv handed in by the test, and
 * portable_paths from one folder. make_folders then creates them and may change the runtime folder
 * in the object it is given, so that field is checked after the call. The later tests follow the
 * way from command-line arguments through take_dir_option and paths_for_run.
 */
#include "settings/app_paths.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vell;

namespace {

// The rows fill env in the order home, configuration, data, runtime, and want in the order
// configuration, data, runtime. The portable flag in want is not compared.
struct FolderCase {
    const char* what;
    PathEnv env;
    AppPaths want;
};

} // namespace

TEST(AppPaths, UserFoldersFollowTheEnvironment)
{
    // An empty or relative XDG value counts as unset: with home "/home/u/" and data "./data" the
    // data folder is /home/u/.local/share/vellichorandium/. An unset runtime value takes the data
    // folder. Results end in one slash whether or not the input did.
    const FolderCase cases[] = {
        {"XDG set",
         {"/home/u", "/cfg", "/data/", "/run/user/7"},
         {"/cfg/vellichorandium/", "/data/vellichorandium/", "/run/user/7/vellichorandium/"}},
        {"XDG unset",
         {"/home/u", "", "", "/run/user/7"},
         {"/home/u/.config/vellichorandium/", "/home/u/.local/share/vellichorandium/", "/run/user/7/vellichorandium/"}},
        {"no runtime folder",
         {"/home/u", "", "", ""},
         {"/home/u/.config/vellichorandium/", "/home/u/.local/share/vellichorandium/",
          "/home/u/.local/share/vellichorandium/"}},
        {"relative XDG values are ignored",
         {"/home/u/", "cfg", "./data", "run"},
         {"/home/u/.config/vellichorandium/", "/home/u/.local/share/vellichorandium/",
          "/home/u/.local/share/vellichorandium/"}},
    };
    for (const FolderCase& c : cases) {
        AppPaths p = user_paths(c.env);
        EXPECT_EQ(p.config_dir, c.want.config_dir) << c.what;
        EXPECT_EQ(p.data_dir, c.want.data_dir) << c.what;
        EXPECT_EQ(p.runtime_dir, c.want.runtime_dir) << c.what;
        EXPECT_FALSE(p.portable) << c.what;
    }
    AppPaths p = user_paths({"/home/u", "", "", "/run/user/7"});
    EXPECT_EQ(p.ini_path(), "/home/u/.config/vellichorandium/Vellichorandium.ini");
    EXPECT_EQ(p.page_path(), "/run/user/7/vellichorandium/tmp.htm");
    // A portable folder is used as it is, with no program folder added below it.
    EXPECT_EQ(portable_paths("/home/u").page_path(), "/home/u/tmp.htm");
    EXPECT_EQ(p.dump_path("MANUAL.Vellichorandium"), "/home/u/.local/share/vellichorandium/MANUAL.Vellichorandium");
    EXPECT_EQ(p.dump_path("/elsewhere/x.Vellichorandium"), "/elsewhere/x.Vellichorandium");
}

TEST(AppPaths, DirOptionPutsEverythingInOneAbsoluteFolder)
{
    TempFolder tmp;
    // Relative folders are resolved against the current one, so the test moves into the temporary
    // folder. It must move back before the checks, or a failed one would leave later tests running
    // there. getcwd allocates the string here, hence the free.
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    AppPaths rel = portable_paths("sub/../here");
    AppPaths dot = portable_paths(".");
    ASSERT_EQ(::chdir(old), 0);
    std::free(old);

    // The ".." is resolved although "sub" is never created.
    const std::string here = tmp.path().string() + "/here/";
    EXPECT_EQ(rel.config_dir, here);
    EXPECT_EQ(rel.data_dir, here);
    EXPECT_EQ(rel.runtime_dir, here);
    EXPECT_TRUE(rel.portable);
    EXPECT_EQ(dot.config_dir, tmp.path().string() + "/");
    EXPECT_EQ(portable_paths("/a/b").ini_path(), "/a/b/Vellichorandium.ini");
}

TEST(AppPaths, TakesTheDirOptionOutOfTheArguments)
{
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> dir;
        bool error;
        std::vector<std::string> rest;
    };
    // Both spellings take the option and its value out of the list: "show --dir d --other" leaves
    // "show --other". A missing or empty value is an error, and the option is still taken out.
    // "--directory" only begins like the option and stays.
    const Case cases[] = {
        {{}, std::nullopt, false, {}},           {{"--dir", "/x"}, "/x", false, {}},
        {{"--dir=/x y"}, "/x y", false, {}},     {{"show", "--dir", "d", "--other"}, "d", false, {"show", "--other"}},
        {{"--dir"}, std::nullopt, true, {}},     {{"--dir="}, std::nullopt, true, {}},
        {{"--dir", ""}, std::nullopt, true, {}}, {{"--directory", "x"}, std::nullopt, false, {"--directory", "x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        DirOption d = take_dir_option(args);
        EXPECT_EQ(d.dir, c.dir) << ::testing::PrintToString(c.args);
        EXPECT_EQ(!d.error.empty(), c.error) << ::testing::PrintToString(c.args);
        EXPECT_EQ(args, c.rest) << ::testing::PrintToString(c.args);
    }
}

TEST(AppPaths, MissingFoldersAreMadeOwnerOnly)
{
    TempFolder tmp;
    const std::string base = tmp.path().string();
    // The home folder does not exist yet and the configuration value is empty, so make_folders has
    // to create the parents too.
    PathEnv env{base + "/home", "", base + "/xdg data", base + "/run"};
    AppPaths p = user_paths(env);
    FolderProblems problems = make_folders(p);
    EXPECT_TRUE(problems.messages.empty()) << ::testing::PrintToString(problems.messages);
    for (const std::string& dir :
         {base + "/home", base + "/home/.config", p.config_dir, base + "/xdg data", p.data_dir, p.runtime_dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_EQ(p.runtime_dir, base + "/run/vellichorandium/");

    // A folder that exists keeps its mode.
    ASSERT_EQ(::chmod(p.config_dir.c_str(), 0750), 0);
    AppPaths again = user_paths(env);
    EXPECT_TRUE(make_folders(again).messages.empty());
    struct stat st {};
    ASSERT_EQ(::stat(p.config_dir.c_str(), &st), 0);
    // A loose runtime folder is narrowed to 0700, but a settings folder opened to a group stays at
    // 0750.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(AppPaths, UnusableFoldersAreNamedAndTheRuntimeFolderFallsBack)
{
    TempFolder tmp;
    const std::string file = tmp.file("plain");
    put_file(file, "x");

    // A file where the home folder should be: both folders are reported by
    // their full paths; the page file goes where the dumps go.
    AppPaths home_is_file = user_paths({file, "", "", ""});
    // Creating anything below a plain file fails for root too, so no permission bits are needed.
    // The runtime folder equals the data folder here and gets no third message.
    FolderProblems p1 = make_folders(home_is_file);
    ASSERT_EQ(p1.messages.size(), 2u);
    EXPECT_TRUE(p1.config_unusable);
    EXPECT_EQ(p1.messages[0], "Cannot use the folder " + file + "/.config/vellichorandium/: Not a directory");
    EXPECT_EQ(p1.messages[1], "Cannot use the folder " + file + "/.local/share/vellichorandium/: Not a directory");

    // Only the runtime folder unusable: it falls back quietly to the data folder.
    const std::string ok = tmp.path().string();
    // The runtime value is an absolute path, so user_paths accepts it; only make_folders finds
    // that it is a file and rewrites runtime_dir.
    AppPaths bad_runtime = user_paths({ok, "", "", file});
    FolderProblems p2 = make_folders(bad_runtime);
    EXPECT_TRUE(p2.messages.empty());
    EXPECT_FALSE(p2.config_unusable);
    EXPECT_EQ(bad_runtime.runtime_dir, ok + "/.local/share/vellichorandium/");

    // The app's own folder name taken by a file.
    ASSERT_EQ(::mkdir(tmp.file("cfg2").c_str(), 0700), 0);
    put_file(tmp.file("cfg2/vellichorandium"), "");
    AppPaths name_taken = user_paths({ok, tmp.file("cfg2"), "", ""});
    FolderProblems p3 = make_folders(name_taken);
    ASSERT_EQ(p3.messages.size(), 1u);
    EXPECT_EQ(p3.messages[0], "Cannot use the folder " + tmp.file("cfg2") + "/vellichorandium/: Not a directory");
}

// A shared runtime folder where the program's folder was made by someone
// else: the page goes to the data folder instead. A folder of one's own that
// others could write to is narrowed and used.
TEST(AppPaths, TheRuntimeFolderIsUsedOnlyWhenPrivate)
{
    TempFolder tmp;
    const std::string home = tmp.path().string();
    const std::string shared = tmp.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir, so chmod sets the exact bits: open to everybody,
    // with the sticky bit.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string ours = shared + "/vellichorandium";

    ASSERT_EQ(::mkdir(ours.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(ours.c_str(), 0777), 0);
    AppPaths loose = user_paths({home, "", "", shared});
    make_folders(loose);
    EXPECT_EQ(loose.runtime_dir, ours + "/");
    struct stat st {};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Someone else's folder (possible to set up here only as root).
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    // Root could still write to this folder, so the fallback shows that the owner counts, not
    // whether access works.
    ASSERT_EQ(::chown(ours.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(ours.c_str(), 0777), 0);
    AppPaths taken = user_paths({home, "", "", shared});
    make_folders(taken);
    EXPECT_EQ(taken.runtime_dir, home + "/.local/share/vellichorandium/");
    EXPECT_EQ(taken.page_path(), home + "/.local/share/vellichorandium/tmp.htm");

    // A link to someone else's folder is no folder of one's own either.
    ASSERT_EQ(::chown(ours.c_str(), ::getuid(), ::getgid()), 0);
    // The folder has just been given back to this user, so the link in its place is enough to
    // cause the fallback.
    ASSERT_EQ(::rename(ours.c_str(), (shared + "/elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink((shared + "/elsewhere").c_str(), ours.c_str()), 0);
    AppPaths linked = user_paths({home, "", "", shared});
    make_folders(linked);
    EXPECT_EQ(linked.runtime_dir, home + "/.local/share/vellichorandium/");
}

TEST(AppPaths, RunFoldersFromTheArguments)
{
    TempFolder tmp;
    const PathEnv env{"/home/u", "", "", ""};
    std::string error;

    auto user = paths_for_run(DirOption{}, env, &error);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->config_dir, "/home/u/.config/vellichorandium/");

    // A missing folder is made for a run, and only then.
    const DirOption missing{tmp.file("new/deeper"), ""};
    // chosen_paths only works out names; the stat below finds that not even the parent "new" was
    // made.
    EXPECT_EQ(chosen_paths(missing, env).data_dir, tmp.file("new/deeper") + "/");
    struct stat st {};
    EXPECT_NE(::stat(tmp.file("new").c_str(), &st), 0);
    auto made = paths_for_run(missing, env, &error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(made->data_dir, tmp.file("new/deeper") + "/");
    ASSERT_EQ(::stat(tmp.file("new/deeper").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A file is no folder; neither is a place below one.
    put_file(tmp.file("f"), "");
    for (const std::string& bad : {tmp.file("f"), tmp.file("f/below")}) {
        // Emptied for each round, so that text left by the previous failure cannot satisfy the
        // search below.
        error.clear();
        EXPECT_FALSE(paths_for_run(DirOption{bad, ""}, env, &error)) << bad;
        EXPECT_NE(error.find(bad + "/"), std::string::npos) << error;
    }
    // An error found while reading the arguments is passed on word for word, and no folder is
    // tried.
    EXPECT_FALSE(paths_for_run(DirOption{std::nullopt, "--dir needs a folder"}, env, &error));
    EXPECT_EQ(error, "--dir needs a folder");
}
