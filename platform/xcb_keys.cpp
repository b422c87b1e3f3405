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

uint16_t modifier_of(xcb_connection_t* conn, xcb_key_symbols_t* syms, xcb_keysym_t sym)
{
    const auto codes = keycodes_for(syms, sym);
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
