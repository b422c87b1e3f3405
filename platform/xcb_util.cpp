#include "platform/xcb_util.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstring>

namespace vell {

xcb_connection_t* qt_x11_connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t screen_root(xcb_connection_t* c, int screen)
{
    if (screen < 0) {
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
            screen = 0;
        std::free(host);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    const xcb_window_t first = it.rem > 0 ? it.data->root : 0;
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screen)
            return it.data->root;
    return first;
}

std::vector<xcb_atom_t> intern_atoms(xcb_connection_t* c, std::initializer_list<const char*> names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name));
    std::vector<xcb_atom_t> atoms;
    bool failed = false;
    for (auto cookie : cookies) {
        xcb_ptr<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookie, nullptr)};
        failed = failed || !reply;
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    if (failed)
        atoms.clear();
    return atoms;
}

xcb_atom_t intern_atom(xcb_connection_t* c, const char* name)
{
    auto atoms = intern_atoms(c, {name});
    return atoms.empty() ? xcb_atom_t(XCB_ATOM_NONE) : atoms[0];
}

void keep_off_taskbar(QWindow* window)
{
    xcb_connection_t* conn = qt_x11_connection();
    if (!conn || !window || !window->handle())
        return;
    const auto atoms = intern_atoms(conn, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    const xcb_window_t root = screen_root(conn);
    if (atoms.empty() || root == 0)
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(window->winId());
    ev.type = atoms[0];
    ev.data.data32[0] = 1; // add
    ev.data.data32[1] = atoms[1];
    ev.data.data32[2] = atoms[2];
    ev.data.data32[3] = 1; // from an application
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(conn);
}

} // namespace vell
