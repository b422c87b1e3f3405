#pragma once
// The small xcb helpers that the clipboard reader, the hotkeys and the window
// modes share.

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

class QWindow;

namespace vell {

struct xcb_free {
    void operator()(void* p) const { std::free(p); }
};
// A reply or event from xcb, freed with free().
template <class T>
using xcb_ptr = std::unique_ptr<T, xcb_free>;

// Qt's own connection when the application runs on the xcb platform, else null.
xcb_connection_t* qt_x11_connection();

// The root window of screen `screen`, or of the screen that DISPLAY names
// when screen is negative; 0 when there is none.
xcb_window_t screen_root(xcb_connection_t* c, int screen = -1);

// The atoms of the names, in one round of requests; empty when any failed.
std::vector<xcb_atom_t> intern_atoms(xcb_connection_t* c, std::initializer_list<const char*> names);
xcb_atom_t intern_atom(xcb_connection_t* c, const char* name);

// Asks the window manager to keep a shown window off the taskbar and the
// pager; Qt has no flag for it. Does nothing off X11.
void keep_off_taskbar(QWindow* window);

} // namespace vell
