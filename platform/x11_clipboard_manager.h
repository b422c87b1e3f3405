#pragma once
// This program as the desktop's clipboard manager: it holds the
// CLIPBOARD_MANAGER selection while no other program does, and a program that
// owns the clipboard and is about to exit asks it to keep the contents
// (SAVE_TARGETS). Never takes the selection from another manager; takes it
// when it falls free.
//
// Runs on the GUI thread over Qt's own connection, so a request is seen after
// the change of the clipboard that came before it. Nothing here waits on
// another program: a request is announced, and answered later by answer() or,
// failing that, as refused after a deadline shorter than the wait of the
// exiting programs we know.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <map>

struct xcb_connection_t;

namespace vell {

class X11ClipboardManager : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11ClipboardManager(QObject* parent = nullptr);
    // Gives the selection up and answers what is pending as refused.
    ~X11ClipboardManager() override;
    X11ClipboardManager(const X11ClipboardManager&) = delete;
    X11ClipboardManager& operator=(const X11ClipboardManager&) = delete;

    // Takes the selection now if it is free, and later whenever it falls
    // free. False off X11.
    bool start();
    // Gives the selection up, stops taking it and refuses what is pending.
    void stop();
    bool active() const { return active_; }
    bool owns() const { return owned_; }

    // The answer to a request announced by save_requested.
    void answer(uint32_t ticket, bool saved);

    // How long an exiting program may wait for its answer.
    static constexpr int answer_deadline_ms = 3000;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

signals:
    // A program asks for the clipboard's contents to be kept: answer it.
    void save_requested(uint32_t ticket);
    void ownership_changed(bool owned);

private:
    struct request {
        uint32_t requestor;
        uint32_t property;
        uint32_t target;
        uint32_t time;
    };

    void ask_for_timestamp();
    void claim(uint32_t time);
    void set_owned(bool owned);
    void on_request(const request& r);
    void reply(const request& r, bool done);

    xcb_connection_t* c_ = nullptr;
    uint32_t window_ = 0;
    uint32_t root_ = 0;
    uint32_t manager_ = 0, clipboard_ = 0, targets_ = 0, save_targets_ = 0, timestamp_ = 0, null_ = 0, atom_ = 0,
             integer_ = 0, manager_msg_ = 0, stamp_property_ = 0;
    uint8_t selection_notify_ = 0; // XFixes
    bool active_ = false;
    bool owned_ = false;
    bool claiming_ = false;
    uint32_t owned_since_ = 0;
    uint32_t next_ticket_ = 0;
    std::map<uint32_t, request> pending_;
};

} // namespace vell
