// Export, import, autosave and the manual save.
#include "app/main_form.h"

#include "dump/save_dump.h"

#include <QDir>
#include <QCheckBox>
#include <QFileDialog>

#include <filesystem>

namespace vell {

bool MainForm::save_dump(std::string_view name, std::string* error)
{
    const std::string path = paths_.dump_path(name);
    std::string reason;
    if (vell::save_dump(path, engine_->history(), engine_->paste_list(), [this] { flash_status(Color::aqua); },
                        &reason))
        return true;
    if (error)
        *error = path + ": " + reason;
    return false;
}

void MainForm::save_or_tell(std::string_view name, const char* failure)
{
    std::string error;
    if (!save_dump(name, &error))
        show_message(std::string(failure) + "\n" + error);
}

// Asks for a dump file, starting in the data folder; empty when cancelled.
std::string MainForm::ask_dump_file(bool save)
{
    QFileDialog dlg(this);
    dlg.setObjectName(save ? "save_file" : "open_file");
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setNameFilter(save ? "Vellichorandium files (*.Vellichorandium)"
                           : "Vellichorandium files (*.old *.Vellichorandium)");
    dlg.setDirectory(QString::fromStdString(paths_.data_dir));
    dlg.setDefaultSuffix("Vellichorandium");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first().toStdString();
}

void MainForm::b_exportClick()
{
    engine_->mark_active_list(false);
    std::string path = ask_dump_file(true);
    if (!path.empty())
        save_or_tell(path, "Export error!");
}

void MainForm::b_importClick()
{
    engine_->mark_active_list(false);
    std::string path = ask_dump_file(false);
    if (!path.empty())
        import_dump(path);
}

void MainForm::import_dump(const std::string& path)
{
    // Read the whole file first: a file that is not a dump, or is cut short,
    // leaves both lists as they were.
    auto lists = load_dump(path);
    if (!lists) {
        show_message("Import error!");
        return;
    }
    engine_->replace_lists(std::move(lists->history), std::move(lists->paste_list));
}

void MainForm::t_autosaveTimer()
{
    if (!engine_->history_changed())
        return;
    save_or_tell(autosave_file_name, "Autosave error!");
}

void MainForm::save_exit_dump()
{
    if (!engine_->history_changed() || !c.c_saveexit->isChecked())
        return;
    std::string error;
    if (save_dump(lastclose_file_name, &error))
        return;
    show_message("Save on exit error!\n" + error);
    if (unattended_)
        rescue_exit_dump();
}

// Nobody can free the data folder before the end: the exit dump is tried once
// more beside it, then in the temp folder, under a name that tells why.
bool MainForm::rescue_exit_dump()
{
    namespace fs = std::filesystem;
    const std::string name = "LASTCLOSE.rescued.Vellichorandium";
    fs::path data(paths_.data_dir);
    if (!data.has_filename())
        data = data.parent_path();
    for (const fs::path& folder : {data.parent_path(), fs::path(QDir::tempPath().toStdString())}) {
        const std::string path = (folder / name).string();
        std::string reason;
        if (vell::save_dump(path, engine_->history(), engine_->paste_list(), {}, &reason)) {
            show_message("The history was saved to " + path + " instead.");
            return true;
        }
        show_message("Save on exit error!\n" + path + ": " + reason);
    }
    return false;
}

void MainForm::menu_saveClick()
{
    save_or_tell(manual_file_name, "Manual save error!");
}

} // namespace vell
