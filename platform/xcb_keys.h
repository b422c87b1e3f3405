#pragma once
// Key symbols and modifier lookups that the hotkeys and the paste keys share.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vell {

struct key_symbols_free {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};
using key_symbols = std::unique_ptr<xcb_key_symbols_t, key_symbols_free>;

// Every keycode that produces `sym`, each once; empty when none does.
std::vector<xcb_keycode_t> keycodes_for(xcb_key_symbols_t* syms, xcb_keysym_t sym);

// keycodes_for for each of `wanted`, in one pass over the keyboard map
// rather than one pass for each.
std::vector<std::vector<xcb_keycode_t>> keycodes_for_each(xcb_connection_t* conn, xcb_key_symbols_t* syms,
                                                          std::span<const xcb_keysym_t> wanted);

// The modifier bit that the keycodes of a key such as Num_Lock set, or 0 when
// they set none.
uint16_t modifier_of_codes(xcb_connection_t* conn, const std::vector<xcb_keycode_t>& codes);

} // namespace vell
