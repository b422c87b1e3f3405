// The history store seen from the window: started with the form, the Keep
// history switch and Clear history.
#include "app/main_form.h"

#include "app/history_keeper.h"
#include "dump/save_dump.h"
#include "store/history_db.h"

#include <QAction>
#include <QGuiApplication>
#include <QMessageBox>

namespace vell {

void MainForm::start_history_store()
{
    const bool keep = read_keep_history(ini_path_);
    c.menu_keephistory->setChecked(keep);
    keeper_ =
        std::make_unique<HistoryKeeper>(*engine_, paths_.dump_path(store_file_name),
                                        [this](const std::string& text, bool red) { tell_store_problem(text, red); });
    // Read and written once the first capture is in (after_first_capture).
    keeper_->hold();
    keeper_->restore(keep ? paths_.dump_path(lastclose_file_name) : std::string(), keep);
}

void MainForm::tell_store_problem(const std::string& text, bool red)
{
    if (red)
        flash_status(Outcome::refused);
    // Captures go on while the box is open.
    if (unattended_)
        show_message(text);
    else
        show_notice(text);
}

// Asks a yes/no question; true for yes.
static bool confirm(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName("confirm_box");
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainForm::menu_keephistoryClick()
{
    const bool on = c.menu_keephistory->isChecked();
    if (!on) {
        const QString path = QString::fromStdString(keeper_->store_path());
        if (!confirm(isVisible() ? this : nullptr,
                     "Stop keeping the history between runs?\n\nThe stored history in " + path +
                         " is deleted; pinned items stay. The lists in this window stay until Quit.")) {
            c.menu_keephistory->setChecked(true);
            return;
        }
        keeper_->switch_off();
    } else {
        keeper_->switch_on();
    }
    report_ini_failure(write_keep_history(ini_path_, on));
}

void MainForm::menu_clearClick()
{
    if (!confirm(isVisible() ? this : nullptr,
                 "Delete every item of the history?\n\nThe paste-list stays. This cannot be undone."))
        return;
    clear_history();
}

void MainForm::clear_history()
{
    engine_->clear_history();
    show_time_in_title(0);
}

} // namespace vell
