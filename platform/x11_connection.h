#pragma once
// The application's own X connection, where Qt delivers events to native
// event filters on the GUI thread.

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vell {

// Null when the application does not run on an X server.
inline xcb_connection_t* app_x11_connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct xcb_free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using xcb_reply = std::unique_ptr<T, xcb_free>;

inline xcb_atom_t intern_atom(xcb_connection_t* c, const char* name)
{
    xcb_reply<xcb_intern_atom_reply_t> r{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::char_traits<char>::length(name)), name), nullptr)};
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace vell
