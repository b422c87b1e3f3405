// A keyboard of the test's own on a Wayland compositor: plugged in once and
// kept, as a real one is. Reads lines from standard input and answers each
// with "done" once the compositor has taken the keys:
//   type WORD     presses and releases each character (a-z, 0-9, space)
//   key NAME      one key by its keysym name (Return, Escape, ...)
#include "virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t)
{
    if (std::strcmp(iface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
    else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(reg, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{global, global_remove};

xkb_keymap* keymap = nullptr;

// The evdev code of the key giving `sym` at level 0 or 1, and whether it
// needs Shift.
bool find(xkb_keysym_t sym, uint32_t* code, bool* shift)
{
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, level, &syms);
            if (n == 1 && syms[0] == sym) {
                *code = k - 8;
                *shift = level == 1;
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* reg = wl_display_get_registry(display);
    wl_registry_add_listener(reg, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        std::fprintf(stderr, "no seat or no virtual keyboard manager\n");
        return 1;
    }
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size)) {
        std::perror("keymap");
        return 1;
    }
    zwp_virtual_keyboard_v1* kbd = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(kbd, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    wl_display_roundtrip(display);
    const uint32_t shift_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    std::printf("ready\n");
    std::fflush(stdout);

    uint32_t time = 1;
    auto press = [&](xkb_keysym_t sym) {
        uint32_t code = 0;
        bool shift = false;
        if (!find(sym, &code, &shift))
            return false;
        if (shift)
            zwp_virtual_keyboard_v1_modifiers(kbd, shift_mask, 0, 0, 0);
        zwp_virtual_keyboard_v1_key(kbd, time++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(kbd, time++, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (shift)
            zwp_virtual_keyboard_v1_modifiers(kbd, 0, 0, 0, 0);
        // One key at a time, as a typist: clients see each before the next.
        wl_display_roundtrip(display);
        usleep(15000);
        return true;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        bool ok = true;
        if (line.rfind("type ", 0) == 0) {
            for (char ch : line.substr(5))
                ok = press(ch == ' ' ? XKB_KEY_space : xkb_keysym_t(xkb_utf32_to_keysym(uint32_t(ch)))) && ok;
        } else if (line.rfind("key ", 0) == 0) {
            const xkb_keysym_t sym = xkb_keysym_from_name(line.c_str() + 4, XKB_KEYSYM_NO_FLAGS);
            ok = sym != XKB_KEY_NoSymbol && press(sym);
        } else {
            ok = false;
        }
        std::printf(ok ? "done\n" : "failed\n");
        std::fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(kbd);
    wl_display_disconnect(display);
    return 0;
}
