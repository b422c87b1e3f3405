#pragma once
// The data-control protocols, ext-data-control-v1 and wlr data-control v2,
// behind one set of calls. They have the same messages in the same order with
// the same arguments, under different interface names, so one code path
// serves both: only the interfaces handed to libwayland differ.

#include <cstdint>

struct wl_interface;
struct wl_proxy;

namespace vell::data_control {

struct interfaces {
    const char* manager_name;
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    uint32_t max_version;
};

// Preferred first.
const interfaces& ext();
const interfaces& wlr();

// Requests. Each returns the new object where there is one.
wl_proxy* create_source(wl_proxy* manager, const interfaces& i);
wl_proxy* get_device(wl_proxy* manager, const interfaces& i, wl_proxy* seat);
void destroy_manager(wl_proxy* manager);
void set_selection(wl_proxy* device, wl_proxy* source);
void destroy_device(wl_proxy* device);
void offer_type(wl_proxy* source, const char* mime);
void destroy_source(wl_proxy* source);
void receive(wl_proxy* offer, const char* mime, int fd);
void destroy_offer(wl_proxy* offer);

// Events, laid out as libwayland calls them.
struct device_listener {
    void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct source_listener {
    void (*send)(void* data, wl_proxy* source, const char* mime, int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct offer_listener {
    void (*offer)(void* data, wl_proxy* offer, const char* mime);
};

void listen(wl_proxy* device, const device_listener* l, void* data);
void listen(wl_proxy* source, const source_listener* l, void* data);
void listen(wl_proxy* offer, const offer_listener* l, void* data);

} // namespace vell::data_control
