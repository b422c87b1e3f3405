/*
 * Sends key combinations to the compositor from one worker thread, one job at a time.
 * WaylandKeys::press queues the combination and returns; run takes it, opens a Connection if there
 * is no usable one, and reports the outcome through the job's callback. The Connection follows the
 * seat's keymap, looks up the key and modifiers in it, and uploads that same keymap to its virtual
 * keyboard, so that the codes sent are read as they were found. The threads share only the queue,
 * under mutex_; the Connection belongs to run alone.
 */
#include "platform/wayland_keys.h"

#include "platform/logging.h"

#include "virtual-keyboard-unstable-v1-client.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vell {

namespace {

struct XkbContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct XkbKeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

struct Key {
    uint32_t code = 0; // evdev code, as the protocol wants it
    xkb_layout_index_t layout = 0;
    bool shift = false; // found at the shifted level
};

// The key that gives `sym`, unshifted where one does, on any layout.
bool find_key(xkb_keymap* map, xkb_keysym_t sym, Key* out)
{
    // Levels are the outer loop so that an unshifted key on any layout beats a shifted one: with
    // French before US, the digit 1 is taken from US without Shift.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t k = xkb_keymap_min_keycode(map); k <= xkb_keymap_max_keycode(map); ++k) {
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(map, k);
            for (xkb_layout_index_t l = 0; l < layouts; ++l) {
                const xkb_keysym_t* syms = nullptr;
                // Positions giving no symbol or several at once are passed over. XKB keycodes are
                // evdev codes plus 8: exclam on a US layout sits at keycode 10, level 1, and comes
                // out as code 2 with shift.
                if (xkb_keymap_key_get_syms_by_level(map, k, l, level, &syms) == 1 && syms[0] == sym) {
                    *out = {k - 8, l, level == 1};
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// The worker's connection: the seat, its keyboard's keymap and our virtual
// keyboard. Made on first use, and again after the compositor went away.
class WaylandKeys::Connection {
public:
    // Children go before the display they were made on; the checks matter because open may have
    // stopped partway.
    ~Connection()
    {
        if (vkbd_)
            zwp_virtual_keyboard_v1_destroy(vkbd_);
        if (keyboard_)
            wl_keyboard_destroy(keyboard_);
        if (manager_)
            zwp_virtual_keyboard_manager_v1_destroy(manager_);
        if (seat_)
            wl_seat_destroy(seat_);
        if (registry_)
            wl_registry_destroy(registry_);
        if (display_)
            wl_display_disconnect(display_);
    }

    bool open()
    {
        display_ = wl_display_connect(nullptr);
        if (!display_)
            return false;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        if (wl_display_roundtrip(display_) < 0 || !seat_)
            return false;
        if (!manager_) {
            qCDebug(lcWayland) << "the compositor offers no virtual keyboard";
            return false;
        }
        wl_seat_add_listener(seat_, &seat_listener, this);
        // The capabilities, then the keyboard's keymap.
        wl_display_roundtrip(display_);
        // Two trips are needed: the handler for the first one's capabilities asks for the
        // keyboard, and only a later trip can bring that keyboard's keymap.
        wl_display_roundtrip(display_);
        vkbd_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        return wl_display_roundtrip(display_) >= 0;
    }

    bool broken() const { return !display_ || wl_display_get_error(display_) != 0; }

    Result press(const KeyCombo& combo)
    {
        // The user may have switched layouts since: read what came.
        wl_display_roundtrip(display_);
        if (!keymap_ && !use_default_keymap())
            return Result::unavailable;
        // Case is ignored and the lower-case symbol preferred, so V finds the plain v key and adds
        // no Shift of its own.
        const xkb_keysym_t sym = xkb_keysym_from_name(combo.key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        Key key;
        if (sym == XKB_KEY_NoSymbol || !find_key(keymap_.get(), sym, &key)) {
            // A layout without the letter (only Cyrillic, say): a plain one has it.
            if (sym == XKB_KEY_NoSymbol || !use_default_keymap() || !find_key(keymap_.get(), sym, &key))
                return Result::no_key;
        }
        // Each modifier's bit is its index in the keymap: with Shift at 0 and Control at 2,
        // Ctrl+Shift gives 1 + 4 = 5. The modifier keys themselves are not pressed, only their
        // state is set.
        uint32_t mods = 0;
        for (auto [wanted, name] :
             {std::pair{combo.ctrl, XKB_MOD_NAME_CTRL}, std::pair{combo.shift || key.shift, XKB_MOD_NAME_SHIFT},
              std::pair{combo.alt, XKB_MOD_NAME_ALT}, std::pair{combo.super, XKB_MOD_NAME_LOGO}}) {
            if (!wanted)
                continue;
            const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap_.get(), name);
            if (i == XKB_MOD_INVALID)
                return Result::no_key;
            mods |= 1u << i;
        }
        // A virtual keyboard needs a keymap before its first key, and a new one whenever keymap_
        // has changed, or the code would be read against the wrong layout.
        if (uploaded_ != keymap_text_ && !upload())
            return Result::unavailable;
        // All of it in one write: a press is never sent without its release.
        zwp_virtual_keyboard_v1_modifiers(vkbd_, mods, 0, 0, key.layout);
        zwp_virtual_keyboard_v1_key(vkbd_, ++time_, key.code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(vkbd_, ++time_, key.code, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(vkbd_, 0, 0, 0, 0);
        // The round trip sends the batch and waits until the compositor has handled it; sent says
        // nothing about what the focused window did with it.
        return wl_display_roundtrip(display_) >= 0 ? Result::sent : Result::unavailable;
    }

private:
    bool use_default_keymap()
    {
        if (!context_)
            context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!context_)
            return false;
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        return set_keymap(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    // Takes ownership of map. Null, from a failed compile, leaves the earlier keymap in place.
    bool set_keymap(xkb_keymap* map)
    {
        if (!map)
            return false;
        keymap_.reset(map);
        char* text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1);
        keymap_text_ = text ? text : "";
        std::free(text);
        return !keymap_text_.empty();
    }

    bool upload()
    {
        // The size counts the closing zero byte, since the text is passed on as a C string: 100
        // characters are sent as 101 bytes.
        const size_t size = keymap_text_.size() + 1;
        const int fd = memfd_create("vellichorandium-keymap", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = write(fd, keymap_text_.c_str(), size) == ssize_t(size);
        if (ok)
            zwp_virtual_keyboard_v1_keymap(vkbd_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        // libwayland duplicated the descriptor when the request was queued, so ours can go before
        // the flush.
        close(fd);
        if (ok)
            uploaded_ = keymap_text_;
        return ok;
    }

    // The first seat is used, bound at version 5 at most: a compositor advertising 9 gives 5, one
    // advertising 3 gives 3.
    static void global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(iface, wl_seat_interface.name) == 0 && !self->seat_)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, std::min(version, 5u)));
        else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 && !self->manager_)
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(reg, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registry_listener{global, global_remove};

    static void capabilities(void* data, wl_seat* seat, uint32_t caps)
    {
        auto* self = static_cast<Connection*>(data);
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard_) {
            self->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->keyboard_, &keyboard_listener, self);
        }
    }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat_listener{capabilities, seat_name};

    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
    {
        auto* self = static_cast<Connection*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                if (!self->context_)
                    self->context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
                if (self->context_) {
                    // strnlen stops at the size given should the closing zero be absent.
                    const std::string text(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), size));
                    if (!self->set_keymap(xkb_keymap_new_from_string(self->context_.get(), text.c_str(),
                                                                     XKB_KEYMAP_FORMAT_TEXT_V1,
                                                                     XKB_KEYMAP_COMPILE_NO_FLAGS)))
                        qCWarning(lcWayland) << "the seat's keymap could not be read";
                }
                munmap(p, size);
            }
        }
        close(fd);
    }
    // These events are not used, but libwayland aborts on an empty listener slot. The active
    // layout told by modifiers is ignored too, as press sets the layout itself.
    static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}
    static constexpr wl_keyboard_listener keyboard_listener{keymap, enter, leave, key, modifiers, repeat_info};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* vkbd_ = nullptr;
    std::unique_ptr<xkb_context, XkbContextFree> context_;
    std::unique_ptr<xkb_keymap, XkbKeymapFree> keymap_;
    std::string keymap_text_;
    // Text last sent through vkbd_. It starts empty with each Connection, as a new virtual
    // keyboard has no keymap yet.
    std::string uploaded_;
    uint32_t time_ = 0;
};

WaylandKeys::WaylandKeys() : worker_([this](std::stop_token stop) { run(stop); }) {}

// worker_ is asked to stop and joined here: a press under way is finished, while those still
// queued are dropped without their callbacks being called.
WaylandKeys::~WaylandKeys() = default;

void WaylandKeys::press(KeyCombo combo, Done done)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.emplace_back(std::move(combo), std::move(done));
    }
    wake_.notify_all();
}

void WaylandKeys::run(std::stop_token stop)
{
    std::unique_ptr<Connection> conn;
    for (;;) {
        // The job is moved out and the lock released before the compositor or the callback is
        // reached, so queuing never waits for either and a callback may itself call press.
        std::pair<KeyCombo, Done> job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); }) || stop.stop_requested())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (conn && conn->broken())
            conn.reset();
        if (!conn) {
            conn = std::make_unique<Connection>();
            if (!conn->open()) {
                conn.reset();
                if (job.second)
                    job.second(Result::unavailable);
                // The failed job is not tried again; the next one makes a fresh attempt.
                continue;
            }
        }
        const Result r = conn->press(job.first);
        if (job.second)
            job.second(r);
    }
}

} // namespace vell
