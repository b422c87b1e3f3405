/*
 * Moves the keyboard focus to a window and types a key combination there through XTEST, over Qt's
 * own connection. Faked keys go to whatever holds the focus, and a change of focus is only
 * requested, so has_focus() should confirm give_focus() before send() is called. The queries wait
 * for the server's reply, while focus changes and keys are just flushed out.
 */
#include "platform/x11_paste.h"

#include "platform/xcb_keys.h"
#include "platform/xcb_util.h"


#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <vector>

namespace vell {

namespace {

// The first keycode that produces `sym`, or 0 when none does.
xcb_keycode_t keycode_of(xcb_key_symbols_t* syms, xcb_keysym_t sym)
{
    // 0 can stand for none because X keycodes start at 8.
    const auto codes = keycodes_for(syms, sym);
    return codes.empty() ? 0 : codes.front();
}

} // namespace

X11Paste::X11Paste()
{
    conn_ = qt_x11_connection();
    if (!conn_)
        return;
    root_ = screen_root(conn_);
    xcb_ptr<xcb_query_extension_reply_t> ext(
        xcb_query_extension_reply(conn_, xcb_query_extension(conn_, uint16_t(std::strlen("XTEST")), "XTEST"), nullptr));
    xtest_ = ext && ext->present;
}

uint32_t X11Paste::focused_window() const
{
    if (!conn_)
        return 0;
    xcb_ptr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    // None, PointerRoot and the root window all mean that no particular window has the focus, so
    // they are reported as 0.
    if (!r || r->focus == XCB_NONE || r->focus == XCB_INPUT_FOCUS_POINTER_ROOT || r->focus == root_)
        return 0;
    return r->focus;
}

bool X11Paste::exists(uint32_t window) const
{
    if (!conn_ || !window)
        return false;
    xcb_ptr<xcb_generic_error_t> error;
    // Asking for the error here keeps a BadWindow for a window already destroyed out of Qt's event
    // queue.
    xcb_generic_error_t* e = nullptr;
    xcb_ptr<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, window), &e));
    error.reset(e);
    // Viewable means the window and all its ancestors are mapped; the server refuses the focus to
    // a window that is not.
    return r && !error && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

void X11Paste::give_focus(uint32_t window) const
{
    if (!conn_ || !window)
        return;
    ask_activation(window);
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(conn_);
}

void X11Paste::ask_activation(uint32_t window) const
{
    if (!conn_ || !window)
        return;
    // A window manager moves the focus where asked by _NET_ACTIVE_WINDOW
    // (source 2: on the user's behalf, so no focus-stealing rule holds it
    // back); without one the server does it.
    const xcb_atom_t active = intern_atom(conn_, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = active;
    ev.data.data32[0] = 2;
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
}

bool X11Paste::has_focus(uint32_t window) const
{
    // Climbs from the focused window towards the root, one round trip per level, at most 64. If
    // the focus is on a child of A, the first pass compares the child and the second finds A.
    // Without a connection the start is 0 and the loop does not run.
    uint32_t w = focused_window();
    // The focus may sit on a child of the window (toolkits keep their own).
    for (int depth = 0; w && depth < 64; ++depth) {
        if (w == window)
            return true;
        xcb_ptr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr));
        if (!tree || tree->parent == root_ || tree->parent == XCB_NONE)
            return false;
        w = tree->parent;
    }
    return false;
}

bool X11Paste::send(const KeyCombo& combo) const
{
    if (!available())
        return false;
    key_symbols syms(xcb_key_symbols_alloc(conn_));
    if (!syms)
        return false;
    // Case is ignored, so "return" finds Return as well.
    const xkb_keysym_t sym = xkb_keysym_from_name(combo.key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    const xcb_keycode_t key = sym == XKB_KEY_NoSymbol ? 0 : keycode_of(syms.get(), sym);
    std::vector<xcb_keycode_t> mods;
    for (auto [wanted, ks] : {std::pair{combo.ctrl, XK_Control_L}, std::pair{combo.shift, XK_Shift_L},
                              std::pair{combo.alt, XK_Alt_L}, std::pair{combo.super, XK_Super_L}}) {
        if (!wanted)
            continue;
        const xcb_keycode_t code = keycode_of(syms.get(), xcb_keysym_t(ks));
        // Every keycode is looked up before the first event is sent, so a key missing from the
        // layout leaves nothing half pressed.
        if (!code)
            return false;
        mods.push_back(code);
    }
    if (!key)
        return false;

    auto fake = [this](uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(conn_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    // Modifiers still held (Shift of Shift+Enter, the hotkey's Ctrl) would
    // change the combination.
    xcb_ptr<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr));
    xcb_ptr<xcb_get_modifier_mapping_reply_t> modmap(
        xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr));
    // The modifier map has eight rows of `per` keycodes, with 0 for an empty slot: with per 2,
    // Control (row 2) has entries 4 and 5. The keymap has one bit per keycode: code 50 is bit 2 of
    // byte 6. Lock and the other rows are left alone. If either reply is missing, the combination
    // is sent without this step.
    if (keymap && modmap) {
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(modmap.get());
        const int per = modmap->keycodes_per_modifier;
        for (int mod : {0, 2, 3, 6}) { // Shift, Control, Mod1 (Alt), Mod4 (Super)
            for (int k = 0; k < per; ++k) {
                const xcb_keycode_t code = map[mod * per + k];
                if (code && (keymap->keys[code / 8] >> (code % 8) & 1))
                    fake(XCB_KEY_RELEASE, code);
            }
        }
    }
    // For Ctrl+Shift+V this presses Ctrl, Shift and V, then releases V, Shift and Ctrl, so the
    // modifiers are down for the whole stroke.
    for (xcb_keycode_t m : mods)
        fake(XCB_KEY_PRESS, m);
    fake(XCB_KEY_PRESS, key);
    fake(XCB_KEY_RELEASE, key);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    xcb_flush(conn_);
    // True means the events were sent, not that the window acted on them.
    return true;
}

} // namespace vell
