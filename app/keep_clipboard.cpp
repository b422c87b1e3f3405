// Keeping the clipboard when the program that copied exits: the setting, and
// the requests of exiting programs.
#include "app/main_form.h"

#include "platform/x11_clipboard_manager.h"

#include <QAction>
#include <QTimer>

namespace vell {

void MainForm::menu_keepClick()
{
    store_settings();
    apply_keep_clipboard();
}

// This program is the clipboard manager exactly while it keeps the clipboard,
// so an exiting program asks another manager, if any, when it does not.
void MainForm::apply_keep_clipboard()
{
    if (!started_ || closed_)
        return;
    if (!values_.keep_clipboard) {
        manager_->stop();
        return;
    }
    if (!manager_->active())
        manager_->start();
}

// Runs once the exiting program's contents are read: captured by a poll
// first, if none has yet, and kept when they are a history item.
bool MainForm::keep_for_exiting_owner()
{
    if (!check_enabled_)
        return false;
    poll_soon_->stop();
    checkTimer();
    return engine_->keep_for_exiting_owner();
}

} // namespace vell
