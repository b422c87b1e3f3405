#include "platform/global_hotkeys.h"

#include "platform/xcb_keys.h"
#include "platform/xcb_util.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QMetaObject>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>

namespace vell {

namespace {

constexpr std::array<hotkey_def, 10> table{{
    {Command::toggle_mode, false, XK_x, "WIN+CTRL+X"},
    {Command::trim, false, XK_c, "WIN+CTRL+C"},
    {Command::add, false, XK_v, "WIN+CTRL+V"},
    {Command::undo, false, XK_z, "WIN+CTRL+Z"},
    {Command::redo, true, XK_z, "WIN+CTRL+SHIFT+Z"},
    {Command::put_all, false, XK_a, "WIN+CTRL+A"},
    {Command::save, false, XK_s, "WIN+CTRL+S"},
    {Command::delete_and_take, false, XK_d, "WIN+CTRL+D"},
    {Command::toggle_logging, false, XK_q, "WIN+CTRL+Q"},
    {Command::pick, false, XK_h, "WIN+CTRL+H"},
}};

// Win is the Super key, which X desktops put on Mod4.
constexpr uint16_t win_ctrl = XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL;
// Only the eight modifier bits take part in a key grab; the rest are buttons.
constexpr uint16_t modifier_bits = 0xff;

} // namespace

std::span<const hotkey_def> hotkey_table()
{
    return table;
}

const hotkey_def* find_hotkey(Command command)
{
    auto it = std::find_if(table.begin(), table.end(), [command](const hotkey_def& h) { return h.command == command; });
    return it == table.end() ? nullptr : &*it;
}

std::string hotkey_failure_text(std::span<const Command> refused)
{
    if (refused.empty())
        return {};
    std::string text = "Can`t register:\r\n\r\n";
    for (const hotkey_def& h : table) {
        if (std::find(refused.begin(), refused.end(), h.command) != refused.end()) {
            text += h.name;
            text += "\r\n";
        }
    }
    return text;
}

GlobalHotkeys::GlobalHotkeys(QObject* parent) : QObject(parent)
{
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

GlobalHotkeys::~GlobalHotkeys()
{
    // The connection dies with the application object.
    if (QCoreApplication::instance())
        ungrab_all();
}

void GlobalHotkeys::ungrab_all()
{
    if (conn_ && !held_.empty()) {
        for (const held_key& h : held_) {
            for (uint16_t lock : lock_variants_)
                xcb_ungrab_key(conn_, h.keycode, root_, uint16_t(h.modifiers | lock));
        }
        xcb_flush(conn_);
    }
    held_.clear();
}

std::vector<Command> GlobalHotkeys::register_all()
{
    ungrab_all();
    std::vector<Command> refused;
    conn_ = qt_x11_connection();
    if (!conn_) {
        for (const hotkey_def& h : table)
            refused.push_back(h.command);
        return refused;
    }
    root_ = screen_root(conn_);

    key_symbols syms(xcb_key_symbols_alloc(conn_));
    // Num_Lock first, then each hotkey's key in table order.
    std::array<xcb_keysym_t, std::size(table) + 1> wanted{XK_Num_Lock};
    for (size_t k = 0; k < table.size(); ++k)
        wanted[k + 1] = table[k].keysym;
    const std::vector<std::vector<xcb_keycode_t>> codes =
        syms ? keycodes_for_each(conn_, syms.get(), wanted) : std::vector<std::vector<xcb_keycode_t>>(wanted.size());
    const uint16_t num_lock = modifier_of_codes(conn_, codes[0]);
    lock_mask_ = uint16_t(XCB_MOD_MASK_LOCK | num_lock);
    lock_variants_.clear();
    for (uint16_t v : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), num_lock, uint16_t(XCB_MOD_MASK_LOCK | num_lock)}) {
        if (std::find(lock_variants_.begin(), lock_variants_.end(), v) == lock_variants_.end())
            lock_variants_.push_back(v);
    }

    // Every grab is sent before any is checked: one round trip to the X server
    // for all of them instead of one for each key.
    struct pending {
        xcb_keycode_t code;
        uint16_t lock;
        xcb_void_cookie_t cookie;
    };
    struct asked {
        const hotkey_def* def;
        uint16_t mods;
        std::vector<xcb_keycode_t> codes;
        std::vector<pending> sent;
    };
    std::vector<asked> all;
    all.reserve(std::size(table));
    for (size_t k = 0; k < table.size(); ++k) {
        const hotkey_def& h = table[k];
        asked a{&h, uint16_t(win_ctrl | (h.shift ? XCB_MOD_MASK_SHIFT : 0)), codes[k + 1], {}};
        // Owner events off: while the grab is active every key goes to the
        // root, so a second hotkey pressed before the first is let go still counts.
        for (xcb_keycode_t code : a.codes) {
            for (uint16_t lock : lock_variants_) {
                a.sent.push_back({code, lock,
                                  xcb_grab_key_checked(conn_, 0, root_, uint16_t(a.mods | lock), code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
            }
        }
        all.push_back(std::move(a));
    }
    for (const asked& a : all) {
        bool ok = !a.codes.empty();
        std::vector<pending> got;
        for (const pending& p : a.sent) {
            // BadAccess: another client holds the combination.
            xcb_ptr<xcb_generic_error_t> error(xcb_request_check(conn_, p.cookie));
            if (error)
                ok = false;
            else
                got.push_back(p);
        }
        if (ok) {
            for (xcb_keycode_t code : a.codes)
                held_.push_back({a.def->command, code, a.mods});
        } else {
            // A key is had whole or not at all, so one that someone else holds
            // with NumLock on does not half work with it off.
            for (const pending& p : got)
                xcb_ungrab_key(conn_, p.code, root_, uint16_t(a.mods | p.lock));
            refused.push_back(a.def->command);
        }
    }
    xcb_flush(conn_);
    return refused;
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*)
{
    if (!conn_ || held_.empty() || event_type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->event != root_)
        return false;
    const uint16_t mods = uint16_t(key->state & modifier_bits & ~lock_mask_);
    for (const held_key& h : held_) {
        if (h.keycode == key->detail && h.modifiers == mods) {
            if (type == XCB_KEY_PRESS) {
                pending_.push_back(h.command);
                if (pending_.size() == 1)
                    post_next();
            }
            return true;
        }
    }
    return false;
}

// Queued, so a receiver may open a dialog without running its event loop
// inside the X event dispatch. One post per press, each made only as the one
// before is delivered: a post made while an earlier one is being delivered
// wakes a nested event loop, so hotkeys reach a receiver waiting in a modal
// dialog even when they came in together.
void GlobalHotkeys::post_next()
{
    QMetaObject::invokeMethod(
        this, [this] { deliver_next(); }, Qt::QueuedConnection);
}

void GlobalHotkeys::deliver_next()
{
    if (pending_.empty())
        return;
    const Command command = pending_.front();
    pending_.pop_front();
    if (!pending_.empty())
        post_next();
    emit hotkey(command);
}

} // namespace vell
