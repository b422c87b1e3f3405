// The settings panel and the settings file.
#include "app/main_form.h"

#include "app/long_timer.h"
#include "app/spin_edit.h"
#include "core/logging.h"
#include "platform/snapshot_clipboard.h"

#include <QCheckBox>
#include <QRadioButton>

namespace vell {

void MainForm::load_settings()
{
    // While this is set, store_settings returns at once, so a change signal from a half-filled
    // panel cannot write the controls' old values over those just read.
    settings_loading_ = true;
    values_ = read_settings(ini_path_);
    c.c_saveexit->setChecked(values_.save_exit);
    c.menu_keep->setChecked(values_.keep_clipboard);
    c.e_maxhist->set_value(values_.max_hist);
    c.e_maxstr->set_value(values_.max_str);
    c.e_autosave->set_value(values_.autosave_min);
    // Normalized before a button is chosen; anything but 2 or 3 checks the first one.
    values_.all_type = normalize_all_type(values_.all_type);
    (values_.all_type == 2 ? c.r_all2 : values_.all_type == 3 ? c.r_all3 : c.r_all1)->setChecked(true);
    apply_limits_to_controls();
    pick_ = read_pick_settings(ini_path_);
    show_pick_settings();
    settings_loading_ = false;
}

// Here the controls are the source: they are read into values_, limited, passed to the engine and
// then written to the file.
void MainForm::store_settings()
{
    if (settings_loading_)
        return;
    values_.max_hist = c.e_maxhist->value();
    values_.max_str = c.e_maxstr->value();
    values_.autosave_min = c.e_autosave->value();
    // Limits the three numbers before the write, so the file gets what the boxes then show.
    apply_limits_to_controls();
    if (c.r_all2->isChecked()) {
        values_.all_type = 2;
    } else if (c.r_all3->isChecked()) {
        values_.all_type = 3;
    } else {
        values_.all_type = 1;
        c.r_all1->setChecked(true);
    }
    values_.save_exit = c.c_saveexit->isChecked();
    values_.keep_clipboard = c.menu_keep->isChecked();
    // Needed again: the push inside apply_limits_to_controls ran before all_type and
    // keep_clipboard were read from the controls.
    push_limits();
    report_ini_failure(write_settings(ini_path_, values_));
}

// Only a box whose number had to be limited is rewritten; the others keep their text as typed.
void MainForm::apply_limits_to_controls()
{
    ClampResult r = apply_limits(values_);
    if (r.max_hist)
        c.e_maxhist->set_value(values_.max_hist);
    if (r.max_str)
        c.e_maxstr->set_value(values_.max_str);
    if (r.autosave_min)
        c.e_autosave->set_value(values_.autosave_min);
    push_limits();
    apply_autosave_timer();
}

void MainForm::push_limits()
{
    // Without an engine the limits just wait in values_, and the clipboard's size limit is not set
    // either.
    if (!engine_)
        return;
    Limits& l = engine_->limits();
    l.max_hist = values_.max_hist;
    l.max_str = values_.max_str;
    l.all_type = values_.all_type;
    l.keep_clipboard = values_.keep_clipboard;
    clip_->set_size_limit(size_limit(values_.max_str));
}

int64_t MainForm::autosave_period_ms() const
{
    return autosave_->period();
}

void MainForm::apply_autosave_timer()
{
    int64_t ms = autosave_interval_ms(values_.autosave_min);
    // Rescales whole minutes to minute_ms_: 300000 ms with minute_ms_ at 100 gives 300000 / 60000
    // * 100 = 500 ms. Dividing first drops any part of a minute.
    if (ms > 0 && minute_ms_ != 60000)
        ms = ms / 60000 * minute_ms_;
    autosave_->set_period(ms);
}

// A settings file that cannot be written is reported once a run; the program
// goes on (mode switches, Quit and the exit save still run).
void MainForm::report_ini_failure(bool ok)
{
    if (ok || ini_failure_shown_)
        return;
    qCWarning(lcFiles) << "cannot write the settings file" << ini_path_.c_str();
    ini_failure_shown_ = true;
    show_message("Unable to write to " + ini_path_);
}

} // namespace vell
