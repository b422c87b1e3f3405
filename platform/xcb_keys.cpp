#include "platform/xcb_keys.h"

#include "platform/xcb_util.h"

#include <algorithm>

namespace vell {

std::vector<xcb_keycode_t> keycodes_for(xcb_key_symbols_t* syms, xcb_keysym_t sym)
{
    std::vector<xcb_keycode_t> codes;
    xcb_ptr<xcb_keycode_t> list(xcb_key_symbols_get_keycode(syms, sym));
    for (const xcb_keycode_t* k = list.get(); k && *k != XCB_NO_SYMBOL; ++k) {
        if (std::find(codes.begin(), codes.end(), *k) == codes.end())
            codes.push_back(*k);
    }
    return codes;
}

std::vector<std::vector<xcb_keycode_t>> keycodes_for_each(xcb_connection_t* conn, xcb_key_symbols_t* syms,
                                                          std::span<const xcb_keysym_t> wanted)
{
    std::vector<std::vector<xcb_keycode_t>> codes(wanted.size());
    const xcb_setup_t* setup = xcb_get_setup(conn);
    const int min = setup->min_keycode;
    const int max = setup->max_keycode;
    // The map's width, asked for before syms asks for the map itself: both
    // answers come back in one round trip.
    const xcb_get_keyboard_mapping_cookie_t width_cookie = xcb_get_keyboard_mapping(conn, setup->min_keycode, 1);
    (void)xcb_key_symbols_get_keysym(syms, setup->min_keycode, 0);
    xcb_ptr<xcb_get_keyboard_mapping_reply_t> width(xcb_get_keyboard_mapping_reply(conn, width_cookie, nullptr));
    if (!width)
        return codes;
    // Columns, then keycodes: the order keycodes_for lists them in.
    for (int col = 0; col < width->keysyms_per_keycode; ++col) {
        for (int code = min; code <= max; ++code) {
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms, xcb_keycode_t(code), col);
            if (sym == XCB_NO_SYMBOL)
                continue;
            for (size_t w = 0; w < wanted.size(); ++w) {
                if (wanted[w] == sym && std::find(codes[w].begin(), codes[w].end(), code) == codes[w].end())
                    codes[w].push_back(xcb_keycode_t(code));
            }
        }
    }
    return codes;
}

uint16_t modifier_of_codes(xcb_connection_t* conn, const std::vector<xcb_keycode_t>& codes)
{
    if (codes.empty())
        return 0;
    xcb_ptr<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < per; ++k) {
            const xcb_keycode_t code = map[mod * per + k];
            if (code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end())
                return uint16_t(1u << mod);
        }
    }
    return 0;
}

} // namespace vell
