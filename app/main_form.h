#pragma once
// The one window: owns the lists, the settings values, the status indicator
// and every handler; the clip logic itself lives in ClipEngine.

#include "app/form_layout.h"
#include "app/status.h"
#include "app/widget_list_box.h"
#include "core/clip_engine.h"
#include "core/command.h"
#include "core/engine_ui.h"
#include "core/key_combo.h"
#include "core/status_flash.h"
#include "platform/clipboard_backend.h"
#include "settings/app_paths.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSystemTrayIcon;
class QFileDialog;

namespace vell {

class SnapshotClipboard;
struct DumpLists;
class X11ClipboardManager;
class GlobalHotkeys;
class LongTimer;
class DumpWorker;
class Picker;
class X11Paste;
class WaylandKeys;
class PortalRemoteDesktop;
class CommandServer;
class PortalShortcuts;
class HistoryKeeper;
struct remote_command;
struct command_reply;

class MainForm : public QWidget, public EngineUi {
    Q_OBJECT
public:
    // The files go where `paths` says; missing folders are made in FormCreate.
    // The clipboard goes through the given back end (tests: X11 by default).
    explicit MainForm(AppPaths paths, QWidget* parent = nullptr, ClipboardBackend backend = ClipboardBackend::x11);
    ~MainForm() override;

    // Start-up; the poll starts once it has finished.
    void FormCreate();

    // State that tests and the other handlers read.
    const X11ClipboardManager* clipboard_manager() const { return manager_; }
    ClipEngine& engine() { return *engine_; }
    const FormControls& controls() const { return c; }
    bool full_mode() const { return full_mode_; }
    // Counts the changes of the clipboard seen so far.
    uint64_t clipboard_generation() const;
    bool tray_mode() const { return tray_mode_; }
    bool logging_on() const { return check_enabled_; }
    Color shown_color() const { return color_of(status_.shown()); }
    const AppPaths& paths() const { return paths_; }
    const std::string& ini_path() const { return ini_path_; }
    const SettingsValues& settings_values() const { return values_; }
    QSystemTrayIcon* tray_icon() const { return tray_icon_; }
    // Made on first use: the first capture does not wait for it.
    Picker* picker() { return ensure_picker(); }
    const PickSettings& pick_settings() const { return pick_; }
    // How the last paste after a pick ended.
    enum class PasteOutcome { none, sent, no_window, no_focus, refused };
    PasteOutcome last_paste() const { return last_paste_; }
    int64_t autosave_period_ms() const;
    // Minutes of the autosave period last this long (tests shorten it).
    void set_autosave_minute_ms(int64_t ms)
    {
        minute_ms_ = ms;
        apply_autosave_timer();
    }
    // Closing ends the application (tests keep it running).
    void set_quit_on_close(bool quit) { quit_on_close_ = quit; }
    // The program that "Start at login" starts (tests name the real one).
    void set_program_path(std::string path) { program_path_ = std::move(path); }

    // EngineUi
    ListBox& history_box() override { return list_box_; }
    ListBox& paste_box() override { return stack_box_; }
    void list_click(bool paste) override;
    void draw_active_list(bool paste) override;
    void show_settings_panel() override;
    void set_status(Outcome o) override;
    void flash_status(Outcome o) override;
    Outcome idle_outcome() const override { return status_.idle(); }
    void show_message(const std::string& text) override;
    // A message that waits for no one: captures go on while it is open.
    void show_notice(const std::string& text);
    // Where no hotkeys can be had: how to bind keys instead, shown once.
    void tell_hotkeys_unbound();
    void history_changed_set() override;
    void when_clipboard_read(std::function<void()> command) override { when_read(std::move(command)); }

    // Handlers (named after their control and event).
    void checkTimer();
    void colortimeTimer();
    void b_takeClick();
    void b_deleteClick();
    void b_trimClick();
    void b_pasteClick();
    void b_allClick();
    void b_undoClick();
    void b_redoClick();
    void b_toggleClick();
    void listClick(CaptionList* sender);
    void b_txtClick();
    void b_rtfClick();
    void b_htmClick();
    void b_quitClick();
    // Quit for a signal or the session's end: nothing waits on a message box.
    void quit_unattended();
    bool closed() const { return closed_; }
    // What Quit writes, without quitting (the session asks for its data).
    void save_for_session();
    void b_exportClick();
    void b_importClick();
    void t_autosaveTimer();
    void menu_saveClick();
    void b_helpClick();
    void FormHotKey(Command command);
    void FormClick();
    void b_closeClick();
    void b_minClick();
    void b_resetClick();
    void menu_modeClick();
    void menu_showClick();
    void menu_autostartClick(bool on);
    void menu_keepClick();
    // The history store: Keep history on or off, and Clear history.
    void menu_keephistoryClick();
    void menu_clearClick();
    // Empties the history in memory and in the store, without asking.
    void clear_history();
    HistoryKeeper* history_keeper() const { return keeper_.get(); }

    // The picker (Win+Ctrl+H, the menu, the pick command) and what it does.
    void menu_pickClick();
    void menu_pasteafterClick();
    void menu_pastekeyClick(QAction* a);
    // A command from outside (the socket, a portal shortcut): its answer;
    // `arg`: the number of a command that takes one.
    command_reply run_command(const remote_command& cmd, const std::string& arg = {});
    // Pinned items: the shelf beside the history.
    command_reply pin_selected();
    std::string pins_text() const;
    command_reply take_pin(const std::string& number);
    // Takes a pinned item: the history's copy when it has one, else the item itself.
    void take_pinned(const entry_ptr& item, bool plain_text);
    // The picker showing the pinned items only.
    void menu_pinsClick();
    // The shelf to a dump file (as its history, bottom pin first) and a dump
    // file's history added to the shelf; the shelf stays when a file is refused.
    void export_pins(const std::string& path);
    void import_pins(const std::string& path);
    std::string status_line() const;
    void mouseTimer();
    void splitterMoved();

    void enter_full_mode();
    void enter_compact_mode();
    void save_window_geometry();
    void show_time_in_title(double time);

    void load_settings();
    void store_settings();

    // Both run on the dump worker; the status shows aqua until they end.
    // A save writes a snapshot of both lists, relative names in the data
    // folder; when it fails the user is told failure (and, with_reason, the
    // file's path and the system's reason).
    void save_or_tell(std::string_view name, std::string failure, bool with_reason = true);
    // Both lists become the file's once it has been read whole.
    void import_dump(const std::string& path);
    // Reads a dump on the worker, then applies it here; a refused file changes
    // nothing. as_history: the file's history is to become the window's, so the
    // worker puts it in chunks (then handed to apply, the file's list left empty)
    // and builds its repeat index.
    void load_dump_then(const std::string& path, bool as_history,
                        std::function<void(DumpLists&, SharedItems&, RepeatIndex&)> apply);
    // True until every save and import asked for has ended and shown its outcome.
    bool dumps_busy() const { return dumps_pending_ > 0; }
    DumpWorker& dump_worker() { return *dumps_; }
    std::string ask_dump_file(bool save);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void wire_events();
    void start_outside_commands();
    void start_x11_hotkeys();
    void start_portal_shortcuts();
    // Runs once the first poll has captured (or after_start_limit_ms at most).
    void after_first_capture();
    void FormClose();
    void save_exit_dump();
    // Saves to the first of the paths that can be written (an unattended end).
    void save_first_of(std::vector<std::string> paths, size_t i, entry_list history, entry_list paste_list);
    void end_event_loop();
    void listKeyDown(CaptionList* sender, QKeyEvent* e);
    void listMouseDown(QMouseEvent* e);
    void apply_limits_to_controls();
    void apply_autosave_timer();
    void push_limits();
    void report_ini_failure(bool ok);
    void schedule_poll();
    // New contents are in: the poll, then the commands that waited for them.
    void on_clipboard_ready();
    // Runs a command that reads the clipboard now, or once the contents being
    // read are in and no message box is open. `reads_blocks`: the command
    // reads the data, so blocks a poll took over are read once more first.
    void when_read(std::function<void()> command);
    void set_application_title(const QString& title);
    void sync_colortime();
    uint32_t tick_count() const;
    void open_menu_at(QPoint p);
    void load_view(int view);
    bool tray_available() const;
    void ensure_tray_icon();
    bool windows_on_wayland() const;
    void clear_window_state();
    int list_max_width() const;
    int stack_max_width() const;
    void dump_started();
    void dump_ended();
    void show_autostart_state();
    void apply_keep_clipboard();
    void start_history_store();
    void tell_store_problem(const std::string& text, bool red);
    bool keep_for_exiting_owner();

    void wire_picker();
    Picker* ensure_picker();
    SharedItems history_snapshot() const;
    int history_index_of(const entry* item) const;
    bool select_picked(const entry* item);
    void pick_take(const entry_ptr& item, bool plain_text);
    void pick_add(const entry_ptr& item);
    void pick_remove(const entry_ptr& item);
    void paste_after_pick();
    void paste_wait_tick();
    void wayland_paste_tick();
    void portal_paste(const KeyCombo& combo);
    void tell_no_paste_here();
    void show_pick_settings();
    void wire_pins();
    // The shelf index of a pinned item, by identity; -1 when it is none.
    int pin_index_of(const entry* item) const;
    void pick_toggle_pin(const entry_ptr& item, bool pinned);
    void pick_move_pin(const entry_ptr& item, int step);
    void pins_changed_here();

    FormControls c;
    std::unique_ptr<SnapshotClipboard> clip_;
    WidgetListBox list_box_;
    WidgetListBox stack_box_;
    std::unique_ptr<ClipEngine> engine_;
    StatusFlash status_;
    std::map<Color, QIcon> icons_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    GlobalHotkeys* hotkeys_ = nullptr;
    X11ClipboardManager* manager_ = nullptr;
    CommandServer* commands_ = nullptr;
    PortalShortcuts* portal_ = nullptr;
    LongTimer* autosave_ = nullptr;
    QTimer* poll_soon_ = nullptr;
    QElapsedTimer clock_;
    std::unique_ptr<DumpWorker> dumps_;
    std::unique_ptr<HistoryKeeper> keeper_;
    int dumps_pending_ = 0;
    bool quit_after_dumps_ = false;
    Picker* picker_ = nullptr;
    std::unique_ptr<X11Paste> paste_;
    std::unique_ptr<WaylandKeys> wayland_keys_;     // made at the first paste on Wayland
    PortalRemoteDesktop* remote_desktop_ = nullptr; // where the compositor has no virtual keyboard
    QTimer* paste_wait_ = nullptr;                  // polls for the focus to come back
    QElapsedTimer paste_clock_;
    uint32_t paste_target_ = 0; // the window that had the focus before the picker
    KeyCombo paste_combo_;
    PickSettings pick_{};
    bool wayland_paste_told_ = false;
    // What the last `pick` from outside came with, for the picker's window.
    std::string activation_token_;
    PasteOutcome last_paste_ = PasteOutcome::none;
    bool picker_refresh_due_ = false;

    SettingsValues values_{};
    AppPaths paths_;
    std::string ini_path_;
    std::string program_path_;
    bool full_mode_ = true;
    bool tray_mode_ = false;
    bool check_enabled_ = true;
    bool settings_loading_ = false;
    bool started_ = false;
    bool after_start_done_ = false;
    bool portal_due_ = false; // the portal's shortcuts are asked for after the first capture
    static constexpr int after_start_limit_ms = 2000;
    bool closed_ = false;
    bool unattended_ = false; // failures go to standard error, not to message boxes
    bool ini_failure_shown_ = false;
    bool selection_shown_ = false;
    bool quit_on_close_ = true;
    int message_boxes_ = 0;
    bool poll_after_message_ = false;
    std::vector<std::function<void()>> waiting_commands_;
    int64_t minute_ms_ = 60000;
    int win_x_ = 0, win_y_ = 0, win_w_ = 0, win_h_ = 0;
    int cursor_x_ = 0, cursor_y_ = 0, drag_dx_ = 0, drag_dy_ = 0;
};

} // namespace vell
