/*
 * Sends the requests of either data-control protocol and attaches event callbacks, working on bare
 * wl_proxy pointers instead of the generated typed wrappers. ext() and wlr() supply the interface
 * tables; create_source() and get_device() must be given the table their manager was bound with,
 * since it sets the type of the new proxy. The other requests need no table, because the opcodes
 * are checked equal at compile time. New objects take their version from the manager.
 */
#include "platform/data_control.h"

#include "ext-data-control-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

#include <wayland-client.h>

namespace vell::data_control {

// The calls below use the opcodes of one protocol for both.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
// The listener structs hold nothing but function pointers, so equal size means an equal number of
// events. Order is not checked here: the members must stay in the protocol's event order.
static_assert(sizeof(device_listener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(device_listener) == sizeof(ext_data_control_device_v1_listener));
static_assert(sizeof(source_listener) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(offer_listener) == sizeof(zwlr_data_control_offer_v1_listener));

const interfaces& ext()
{
    static const interfaces i{"ext_data_control_manager_v1",         &ext_data_control_manager_v1_interface,
                              &ext_data_control_device_v1_interface, &ext_data_control_source_v1_interface,
                              &ext_data_control_offer_v1_interface,  1};
    return i;
}

const interfaces& wlr()
{
    // Version 2 is where wlr gained the primary selection; ext has it from version 1.
    static const interfaces i{"zwlr_data_control_manager_v1",         &zwlr_data_control_manager_v1_interface,
                              &zwlr_data_control_device_v1_interface, &zwlr_data_control_source_v1_interface,
                              &zwlr_data_control_offer_v1_interface,  2};
    return i;
}

namespace {

uint32_t version(wl_proxy* p)
{
    return wl_proxy_get_version(p);
}

} // namespace

wl_proxy* create_source(wl_proxy* manager, const interfaces& i)
{
    // The nullptr fills the argument slot of the new object's id, which libwayland assigns itself.
    return wl_proxy_marshal_flags(manager, ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE, i.source, version(manager),
                                  0, nullptr);
}

wl_proxy* get_device(wl_proxy* manager, const interfaces& i, wl_proxy* seat)
{
    return wl_proxy_marshal_flags(manager, ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE, i.device, version(manager), 0,
                                  nullptr, seat);
}

void destroy_manager(wl_proxy* manager)
{
    // The flag destroys the proxy as the request is sent, so the pointer must not be used
    // afterwards. The other destroy calls work the same way.
    wl_proxy_marshal_flags(manager, ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY, nullptr, version(manager),
                           WL_MARSHAL_FLAG_DESTROY);
}

// A null source clears the selection.
void set_selection(wl_proxy* device, wl_proxy* source)
{
    wl_proxy_marshal_flags(device, ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, version(device), 0, source);
}

void destroy_device(wl_proxy* device)
{
    wl_proxy_marshal_flags(device, ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY, nullptr, version(device),
                           WL_MARSHAL_FLAG_DESTROY);
}

void offer_type(wl_proxy* source, const char* mime)
{
    wl_proxy_marshal_flags(source, ZWLR_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, version(source), 0, mime);
}

void destroy_source(wl_proxy* source)
{
    wl_proxy_marshal_flags(source, ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY, nullptr, version(source),
                           WL_MARSHAL_FLAG_DESTROY);
}

// libwayland duplicates fd for sending, so the caller must still close its own. While a pipe's
// write end stays open here, the reader sees no end of data.
void receive(wl_proxy* offer, const char* mime, int fd)
{
    wl_proxy_marshal_flags(offer, ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr, version(offer), 0, mime, fd);
}

void destroy_offer(wl_proxy* offer)
{
    wl_proxy_marshal_flags(offer, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY, nullptr, version(offer), WL_MARSHAL_FLAG_DESTROY);
}

using callbacks = void (**)(void);

void listen(wl_proxy* device, const device_listener* l, void* data)
{
    // libwayland takes a plain table of function pointers and calls entry n for event opcode n. It
    // keeps the pointer and makes no copy, so the listener must outlive the proxy.
    wl_proxy_add_listener(device, reinterpret_cast<callbacks>(const_cast<device_listener*>(l)), data);
}

void listen(wl_proxy* source, const source_listener* l, void* data)
{
    wl_proxy_add_listener(source, reinterpret_cast<callbacks>(const_cast<source_listener*>(l)), data);
}

void listen(wl_proxy* offer, const offer_listener* l, void* data)
{
    wl_proxy_add_listener(offer, reinterpret_cast<callbacks>(const_cast<offer_listener*>(l)), data);
}

} // namespace vell::data_control
