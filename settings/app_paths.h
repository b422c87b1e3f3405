#pragma once
// Where the program keeps its files: the user's configuration, data and
// runtime folders for this program, or one folder given with --dir. Headless.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

inline constexpr std::string_view app_folder_name = "vellichorandium";
// The HTML view's page, in the runtime folder.
inline constexpr std::string_view page_file_name = "tmp.htm";

// Each folder is absolute and ends with "/".
struct AppPaths {
    std::string config_dir;  // the settings file
    std::string data_dir;    // dump files; where the file dialogs open
    std::string runtime_dir; // the page file
    bool portable = false;   // all three are the --dir folder

    std::string ini_path() const;
    std::string page_path() const;
    // A bare name goes into the data folder; an absolute path stays as it is.
    std::string dump_path(std::string_view name) const;
};

// The variables the folders come from; an empty value counts as unset.
struct PathEnv {
    std::string home;
    std::string config_home;
    std::string data_home;
    std::string runtime_dir;
};

// The process's own values; a missing $HOME falls back to the account's home.
PathEnv process_path_env();

// The user's folders: ${XDG_CONFIG_HOME:-~/.config}/vellichorandium/,
// ${XDG_DATA_HOME:-~/.local/share}/vellichorandium/ and
// $XDG_RUNTIME_DIR/vellichorandium/ (else the data folder). Relative XDG
// values are ignored, as the base directory rules ask.
AppPaths user_paths(const PathEnv& env);

// Everything in one folder, made absolute against the working folder.
AppPaths portable_paths(std::string_view dir);

// Creates dir and its missing parents, each 0700, and checks that it is a
// folder the user can write to. Returns "" or the reason it cannot be used.
std::string make_folder(const std::string& dir);

// Makes the folders that are missing. A runtime folder that cannot be made,
// or that is not a private folder of this user's, falls back to the data folder.
struct FolderProblems {
    std::vector<std::string> messages; // one per unusable folder, naming its full path
    bool config_unusable = false;
};
FolderProblems make_folders(AppPaths& paths);

// "--dir DIR" or "--dir=DIR" taken out of the arguments.
struct DirOption {
    std::optional<std::string> dir;
    std::string error; // "--dir" without a folder
};
DirOption take_dir_option(std::vector<std::string>& args);

// The --dir folder, or else the user's folders; nothing is created.
AppPaths chosen_paths(const DirOption& dir, const PathEnv& env);

// The same for a run: the --dir folder is made when missing. Nothing, with
// error set, when --dir has no folder or names something that cannot be one.
std::optional<AppPaths> paths_for_run(const DirOption& dir, const PathEnv& env, std::string* error);

} // namespace vell
