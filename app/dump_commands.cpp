// Export, import, autosave and the manual save.
#include "app/main_form.h"

#include "dump/save_dump.h"

#include <QFileDialog>

namespace vell {

bool MainForm::save_dump(std::string_view name)
{
    std::string path = std::string(name);
    if (path.empty() || path.front() != '/')
        path = app_dir_ + path;
    return vell::save_dump(path, engine_->history(), engine_->paste_list(),
                           [this] { flash_status(Color::aqua); });
}

void MainForm::b_exportClick()
{
    engine_->mark_active_list(false);
    QFileDialog dlg(this);
    dlg.setObjectName("save_file");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setNameFilter("Vellichorandium files (*.Vellichorandium)");
    dlg.setDirectory(QString::fromStdString(app_dir_));
    dlg.setDefaultSuffix("Vellichorandium");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    if (!save_dump(dlg.selectedFiles().first().toStdString()))
        show_message("Export error!");
}

void MainForm::b_importClick()
{
    engine_->mark_active_list(false);
    QFileDialog dlg(this);
    dlg.setObjectName("open_file");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setNameFilter("Vellichorandium files (*.old *.Vellichorandium)");
    dlg.setDirectory(QString::fromStdString(app_dir_));
    dlg.setDefaultSuffix("Vellichorandium");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    import_dump(dlg.selectedFiles().first().toStdString());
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
    if (!save_dump(autosave_file_name))
        show_message("Autosave error!");
}

void MainForm::menu_saveClick()
{
    if (!save_dump(manual_file_name))
        show_message("Manual save error!");
}

} // namespace vell
