// "Start at login": the autostart entry that starts this program.
#include "app/autostart.h"
#include "app/main_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <sys/stat.h>

namespace vell {

// The item shows whether the entry exists, also when someone else made or removed it.
void MainForm::show_autostart_state()
{
    struct stat st {};
    c.menu_autostart->setChecked(::stat(autostart_file(process_path_env()).c_str(), &st) == 0);
}

void MainForm::menu_autostartClick(bool on)
{
    const std::string file = autostart_file(process_path_env());
    std::string error;
    if (on) {
        std::string program =
            program_path_.empty() ? QCoreApplication::applicationFilePath().toStdString() : program_path_;
        std::vector<std::string> args;
        if (paths_.portable)
            args = {"--dir", paths_.config_dir.size() > 1 ? paths_.config_dir.substr(0, paths_.config_dir.size() - 1)
                                                          : paths_.config_dir};
        error = write_autostart(file, autostart_entry(program, args));
    } else {
        error = remove_autostart(file);
    }
    show_autostart_state();
    if (!error.empty())
        show_message(error);
}

} // namespace vell
