// Export, import, autosave and the manual save.
#include "app/main_form.h"

#include "dump/save_dump.h"

#include <QFileDialog>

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

void MainForm::menu_saveClick()
{
    save_or_tell(manual_file_name, "Manual save error!");
}

} // namespace vell
