#include "platform/x11_selection_reader.h"

#include "core/entry.h"
#include "core/wake_fd.h"
#include "platform/logging.h"
#include "platform/clipboard_formats.h"
#include "platform/clipboard_sinks.h"
#include "platform/xcb_util.h"

#include <QGuiApplication>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vell {

using steady = std::chrono::steady_clock;

struct SelectionReader::impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targets = 0, incr = 0, property = 0;
    std::unordered_map<xcb_atom_t, std::string> names;
    WakeFd wake;
    std::atomic<bool> cancelled{false};

    ~impl()
    {
        if (c)
            xcb_disconnect(c);
    }

    // A small unmapped window that receives the transfers.
    void make_window()
    {
        window = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &events);
        xcb_flush(c);
    }

    // After an unfinished transfer a late answer or piece must not be taken
    // for the next one: it goes to a window that no longer exists, and an
    // owner sending pieces stops.
    result give_up(result r)
    {
        xcb_destroy_window(c, window);
        make_window();
        return r;
    }

    // The first event that `wanted` accepts; null with `why` set when none
    // came before the deadline or the read was cancelled. Other events are dropped.
    template <class Pred>
    xcb_ptr<xcb_generic_event_t> wait_for(Pred wanted, read_deadline deadline, result& why)
    {
        for (;;) {
            while (xcb_ptr<xcb_generic_event_t> e{xcb_poll_for_event(c)})
                if (e->response_type != 0 && wanted(e.get()))
                    return e;
            if (cancelled.load()) {
                why = result::cancelled;
                return nullptr;
            }
            why = result::stuck;
            if (xcb_connection_has_error(c))
                return nullptr;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd p[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            ::poll(p, 2, int(std::min<long long>(left, 60000)));
        }
    }

    // The property's value when it holds at most `room` bytes, then removed
    // from the window. Only room + 4 bytes are asked for, so a value past the
    // limit is never received whole. Removed by a request of its own after
    // the read: xclip, removed from within the read, now and then failed to
    // send the next piece.
    xcb_ptr<xcb_get_property_reply_t> take_property(size_t room, bool& too_big)
    {
        const uint32_t words = uint32_t(std::min<size_t>(room / 4 + 1, size_t(1) << 28));
        auto cookie = xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
        xcb_ptr<xcb_get_property_reply_t> value{xcb_get_property_reply(c, cookie, nullptr)};
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        too_big = value && (value->bytes_after > 0 || size_t(xcb_get_property_value_length(value.get())) > room);
        return value;
    }

    static std::string_view value(xcb_get_property_reply_t& piece)
    {
        return {static_cast<const char*>(xcb_get_property_value(&piece)),
                size_t(xcb_get_property_value_length(&piece))};
    }

    // Fills names for the atoms not seen before, in one round of requests.
    void name_atoms(const std::vector<xcb_atom_t>& atoms)
    {
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
        for (xcb_atom_t a : atoms)
            if (a != XCB_ATOM_NONE && !names.count(a) &&
                std::none_of(asked.begin(), asked.end(), [a](const auto& p) { return p.first == a; }))
                asked.emplace_back(a, xcb_get_atom_name(c, a));
        for (const auto& [a, cookie] : asked) {
            xcb_ptr<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c, cookie, nullptr)};
            names[a] = reply ? std::string(xcb_get_atom_name_name(reply.get()),
                                           size_t(xcb_get_atom_name_name_length(reply.get())))
                             : std::string();
        }
    }
};

std::unique_ptr<SelectionReader> SelectionReader::connect()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto d = std::make_unique<impl>();
    int screen = 0;
    d->c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(d->c))
        return nullptr;
    d->root = screen_root(d->c, screen);
    if (d->root == 0 || !d->wake.valid())
        return nullptr;
    const auto atoms = intern_atoms(d->c, {"CLIPBOARD", "TARGETS", "INCR", "VELLICHORANDIUM_SELECTION"});
    if (atoms.size() != 4)
        return nullptr;
    d->clipboard = atoms[0];
    d->targets = atoms[1];
    d->incr = atoms[2];
    d->property = atoms[3];
    d->make_window();
    if (xcb_connection_has_error(d->c))
        return nullptr;
    return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(d)));
}

SelectionReader::SelectionReader(std::unique_ptr<impl> d) : d_(std::move(d)) {}

SelectionReader::~SelectionReader() = default;

void SelectionReader::cancel()
{
    d_->cancelled.store(true);
    d_->wake.wake();
}

void SelectionReader::clear_cancel()
{
    d_->cancelled.store(false);
    d_->wake.drain();
}

bool SelectionReader::has_owner()
{
    xcb_ptr<xcb_get_selection_owner_reply_t> reply{
        xcb_get_selection_owner_reply(d_->c, xcb_get_selection_owner(d_->c, d_->clipboard), nullptr)};
    return reply && reply->owner != XCB_NONE;
}

SelectionReader::result SelectionReader::targets(read_deadline deadline, std::vector<uint32_t>& atoms,
                                                 std::vector<std::string>& names)
{
    atoms.clear();
    names.clear();
    ByteSink sink(size_t(1) << 20);
    result r = read(d_->targets, sink, deadline);
    if (r != result::ok)
        return r;
    const clip_bytes raw = sink.take();
    std::vector<xcb_atom_t> listed(raw.size() / sizeof(xcb_atom_t));
    std::memcpy(listed.data(), raw.data(), listed.size() * sizeof(xcb_atom_t));
    d_->name_atoms(listed);
    for (xcb_atom_t a : listed) {
        const std::string& name = d_->names[a];
        if (name.empty() || name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" ||
            std::find(names.begin(), names.end(), name) != names.end())
            continue;
        atoms.push_back(a);
        names.push_back(name);
    }
    return result::ok;
}

SelectionReader::result SelectionReader::read(uint32_t target, PieceSink& out, read_deadline deadline)
{
    impl& d = *d_;
    ++requests_;
    while (xcb_ptr<xcb_generic_event_t> old{xcb_poll_for_event(d.c)}) {
    }
    xcb_convert_selection(d.c, d.window, d.clipboard, target, d.property, XCB_CURRENT_TIME);
    xcb_flush(d.c);
    result why = result::stuck;
    auto answered = d.wait_for(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                return false;
            auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == d.window && n->selection == d.clipboard && n->target == target;
        },
        deadline, why);
    if (!answered)
        return d.give_up(why);
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(answered.get())->property == XCB_ATOM_NONE)
        return result::refused;

    bool too_big = false;
    auto piece = d.take_property(out.room(), too_big);
    if (!piece)
        return d.give_up(result::refused);
    if (piece->type != d.incr) {
        if (too_big || !out.add(impl::value(*piece)))
            return result::too_big;
        return result::ok;
    }
    if (xcb_get_property_value_length(piece.get()) >= 4) {
        uint32_t hint = 0;
        std::memcpy(&hint, xcb_get_property_value(piece.get()), 4);
        if (hint > out.room())
            return d.give_up(result::too_big);
        out.expect(hint);
    }
    for (;;) {
        auto next = d.wait_for(
            [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return n->window == d.window && n->atom == d.property && n->state == XCB_PROPERTY_NEW_VALUE;
            },
            deadline, why);
        if (!next)
            return d.give_up(why);
        piece = d.take_property(out.room(), too_big);
        if (!piece)
            return d.give_up(result::refused);
        if (xcb_get_property_value_length(piece.get()) == 0 && !too_big)
            return result::ok;
        if (too_big || !out.add(impl::value(*piece)))
            return d.give_up(result::too_big);
    }
}

std::optional<ClipboardSnapshot> read_snapshot(SelectionReader& reader, uint64_t generation, size_t limit,
                                               std::chrono::milliseconds timeout)
{
    const auto started = steady::now();
    const read_deadline deadline = started + timeout;
    ClipboardSnapshot s;
    s.generation = generation;
    if (!reader.has_owner()) {
        s.result = ClipboardSnapshot::outcome::no_owner;
        return s;
    }
    auto timed_out = [&s](const char* what) {
        qCDebug(lcClipboard) << "the clipboard's owner did not answer in time while reading" << what;
        ClipboardSnapshot t;
        t.generation = s.generation;
        t.result = ClipboardSnapshot::outcome::timed_out;
        return t;
    };

    std::vector<uint32_t> atoms;
    switch (reader.targets(deadline, atoms, s.formats)) {
    case SelectionReader::result::ok: break;
    case SelectionReader::result::stuck: return timed_out("its formats");
    case SelectionReader::result::cancelled: return std::nullopt;
    default: return s; // an owner without a list of formats offers nothing
    }
    auto atom_of = [&](const std::string& name) {
        auto it = std::find(s.formats.begin(), s.formats.end(), name);
        return atoms[size_t(it - s.formats.begin())];
    };

    if (std::find(s.formats.begin(), s.formats.end(), secret_hint_name) != s.formats.end()) {
        // A password manager's mark: read it, and nothing else of these contents.
        const std::unique_ptr<PieceSink> hint = make_block_sink(clip_kind::none, secret_hint_name, limit);
        switch (reader.read(atom_of(std::string(secret_hint_name)), *hint, deadline)) {
        case SelectionReader::result::stuck: return timed_out("its secret mark");
        case SelectionReader::result::cancelled: return std::nullopt;
        case SelectionReader::result::ok: store_block(s, clip_kind::none, *hint); break;
        default: break;
        }
        if (s.secret)
            return s;
    }

    bool refused = false;
    for (const clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt}) {
        const std::optional<std::string> name = source_name(kind, s.formats);
        if (!name)
            continue;
        const std::unique_ptr<PieceSink> sink = make_block_sink(kind, *name, limit);
        const SelectionReader::result r = reader.read(atom_of(*name), *sink, deadline);
        if (r == SelectionReader::result::ok)
            store_block(s, kind, *sink);
        switch (r) {
        case SelectionReader::result::stuck: return timed_out(name->c_str());
        case SelectionReader::result::cancelled: return std::nullopt;
        case SelectionReader::result::too_big:
            qCDebug(lcTransfer) << "abandoned" << name->c_str() << "past the size limit of" << limit << "bytes";
            break;
        case SelectionReader::result::refused:
            qCDebug(lcTransfer) << "the owner refused" << name->c_str();
            refused = true;
            break;
        case SelectionReader::result::ok: break;
        }
    }
    // An owner that went away in the middle leaves a part of its contents:
    // none of it counts, the clipboard is empty.
    if (refused && !reader.has_owner()) {
        qCDebug(lcClipboard) << "the clipboard's owner went away while it was read";
        ClipboardSnapshot gone;
        gone.generation = s.generation;
        gone.result = ClipboardSnapshot::outcome::no_owner;
        return gone;
    }
    qCDebug(lcTransfer) << "contents" << generation << "read in"
                        << std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - started).count()
                        << "ms";
    return s;
}

std::unique_ptr<SelectionReaderThread> SelectionReaderThread::start()
{
    auto reader = SelectionReader::connect();
    if (!reader)
        return nullptr;
    return std::unique_ptr<SelectionReaderThread>(new SelectionReaderThread(std::move(reader)));
}

SelectionReaderThread::SelectionReaderThread(std::unique_ptr<SelectionReader> reader)
    : reader_(std::move(reader)), thread_([this](std::stop_token stop) { run(stop); })
{
}

SelectionReaderThread::~SelectionReaderThread()
{
    // The job under way ends now; the thread stops as thread_ goes.
    std::lock_guard lock(mutex_);
    jobs_.clear();
    reader_->cancel();
}

void SelectionReaderThread::post(job j, bool replace)
{
    {
        std::lock_guard lock(mutex_);
        if (replace) {
            jobs_.clear();
            reader_->cancel();
        }
        jobs_.push_back(std::move(j));
        busy_.store(true);
    }
    wake_.notify_one();
}

void SelectionReaderThread::run(std::stop_token stop)
{
    for (;;) {
        job j;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); }) || stop.stop_requested())
                return;
            j = std::move(jobs_.front());
            jobs_.pop_front();
            reader_->clear_cancel();
        }
        j(*reader_);
        std::lock_guard lock(mutex_);
        if (jobs_.empty())
            busy_.store(false);
    }
}

} // namespace vell
