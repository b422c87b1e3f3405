#include "platform/x11_clipboard.h"

#include "core/logging.h"
#include "platform/clipboard_sinks.h"
#include "platform/x11_change_watch.h"
#include "platform/x11_owner_exit.h"
#include "platform/x11_selection_reader.h"
#include "platform/xcb_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <xcb/xfixes.h>

namespace vell {

namespace {

QClipboard* board()
{
    return QGuiApplication::clipboard();
}

std::string_view view(const QByteArray& b)
{
    return {b.constData(), size_t(b.size())};
}

} // namespace

namespace {

// How long a change Qt reported waits for the watch's early read to begin
// before it is read the ordinary way.
constexpr int early_grace_ms = 300;
// Early reads that no reported change claimed are forgotten past this many.
constexpr size_t max_early = 64;

} // namespace

X11Clipboard::X11Clipboard(QObject* parent)
    : SnapshotClipboard(parent), reader_(SelectionReaderThread::start()), exits_(std::make_unique<OwnerExitWatch>())
{
    if (xcb_connection_t* c = qt_x11_connection(); c && reader_) {
        // Qt has asked for the extension already: its answer is cached.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (ext && ext->present) {
            selection_notify_ = uint8_t(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            clipboard_atom_ = intern_atom(c, "CLIPBOARD");
            QCoreApplication::instance()->installNativeEventFilter(this);
            watch_ =
                SelectionChangeWatch::start([this](uint32_t owner, uint32_t time) { start_early_read(owner, time); });
        }
    }
    connect(board(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        change_owner_ = std::exchange(last_owner_, std::nullopt);
        contents_changed(exits_->take_owner_gone());
        change_owner_.reset();
    });
    // Whatever the clipboard holds at start-up counts as new; read once the
    // owner of this object has set the limits.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (generation() == 0)
                contents_changed();
        },
        Qt::QueuedConnection);
}

void X11Clipboard::read_held_contents()
{
    if (generation() == 0)
        contents_changed();
}

X11Clipboard::~X11Clipboard()
{
    watch_.reset();
    if (selection_notify_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11Clipboard::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    const auto* n = selection_notice(type, message, selection_notify_, clipboard_atom_);
    if (!n)
        return false;
    if (n->owner != XCB_NONE && n->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
        last_owner_ = owner_key{n->selection_timestamp, n->owner};
    else
        last_owner_.reset();
    return false; // Qt reports the change itself
}

void X11Clipboard::start_early_read(uint32_t owner, uint32_t time)
{
    if (owner == own_window_.load())
        return; // this program's own contents are read in-process
    const owner_key key{time, owner};
    const size_t limit = limit_.load();
    const std::chrono::milliseconds timeout(timeout_ms_.load());
    std::lock_guard lock(pool_);
    SelectionReaderThread* on = idle_reader();
    if (!on)
        return; // every reader is taken: the change is read when Qt reports it
    QMetaObject::invokeMethod(
        this, [this, key] { early_[key].started = true; }, Qt::QueuedConnection);
    on->post(
        [this, key, limit, timeout](SelectionReader& reader) {
            std::optional<ClipboardSnapshot> s = read_snapshot(reader, 0, limit, timeout);
            if (!s) {
                s.emplace();
                s->result = ClipboardSnapshot::outcome::dropped;
            }
            auto shared = std::make_shared<ClipboardSnapshot>(std::move(*s));
            QMetaObject::invokeMethod(
                this, [this, key, shared] { early_read_done(key, std::move(*shared)); }, Qt::QueuedConnection);
        },
        false);
}

void X11Clipboard::early_read_done(owner_key key, ClipboardSnapshot snapshot)
{
    early_read& e = early_[key];
    e.started = true;
    if (e.generation) {
        snapshot.generation = *e.generation;
        early_.erase(key);
        deliver(std::move(snapshot));
        return;
    }
    e.snapshot = std::move(snapshot);
    // Reads that no reported change claims (Qt passes over some owners) are let go.
    for (auto it = early_.begin(); early_.size() > max_early && it != early_.end();)
        it = it->second.generation ? std::next(it) : early_.erase(it);
}

void X11Clipboard::early_read_missing(owner_key key)
{
    auto it = early_.find(key);
    if (it == early_.end() || it->second.started || !it->second.generation)
        return;
    const uint64_t generation = *it->second.generation;
    early_.erase(it);
    qCDebug(lcClipboard) << "no early read of change" << generation << "began: reading it now";
    read_now(generation);
}

void X11Clipboard::set_size_limit(int64_t bytes)
{
    limit_.store(size_t(std::max<int64_t>(bytes, 0)));
    set_held_bytes(limit_.load());
}

int X11Clipboard::requests() const
{
    std::lock_guard lock(pool_);
    int n = reader_ ? reader_->requests() : 0;
    for (const auto& r : more_readers_)
        n += r->requests();
    return n;
}

SelectionReaderThread* X11Clipboard::idle_reader()
{
    if (!reader_->busy())
        return reader_.get();
    for (const auto& r : more_readers_)
        if (!r->busy())
            return r.get();
    if (more_readers_.size() + 1 < max_readers) {
        if (auto r = SelectionReaderThread::start()) {
            more_readers_.push_back(std::move(r));
            return more_readers_.back().get();
        }
    }
    return nullptr;
}

void X11Clipboard::start_read(uint64_t generation)
{
    // Our own contents are at hand: no transfer, and they are in before the
    // next command. Should Qt learn late that another program took over, the
    // change it then reports brings the other program's contents.
    if (!reader_ || board()->ownsClipboard()) {
        read_in_process(generation);
        return;
    }
    if (change_owner_ && watch_) {
        // The watch has begun (or is about to begin) reading this owner.
        const owner_key key = *change_owner_;
        early_read& e = early_[key];
        e.generation = generation;
        if (e.snapshot) {
            ClipboardSnapshot s = std::move(*e.snapshot);
            s.generation = generation;
            early_.erase(key);
            deliver(std::move(s));
        } else if (!e.started) {
            QTimer::singleShot(early_grace_ms, this, [this, key] { early_read_missing(key); });
        }
        return;
    }
    read_now(generation);
}

void X11Clipboard::read_now(uint64_t generation)
{
    const size_t limit = limit_.load();
    const std::chrono::milliseconds timeout(timeout_ms_.load());
    std::lock_guard lock(pool_);
    // An older read still under way goes on: its owner may still answer.
    SelectionReaderThread* on = idle_reader();
    bool replace = false;
    if (!on && reading_on_.empty()) {
        on = reader_.get(); // the watch's early reads hold every reader: wait behind one
    } else if (!on) {
        // Every reader is taken: the oldest read gives way.
        auto oldest = reading_on_.begin();
        qCDebug(lcClipboard) << "too many owners being read at once: the oldest read gives way";
        on = oldest->second;
        reading_on_.erase(oldest);
        replace = true;
        ClipboardSnapshot gone;
        gone.generation = oldest->first;
        gone.result = ClipboardSnapshot::outcome::dropped;
        auto shared = std::make_shared<ClipboardSnapshot>(std::move(gone));
        QMetaObject::invokeMethod(
            this, [this, shared] { deliver(std::move(*shared)); }, Qt::QueuedConnection);
    }
    reading_on_[generation] = on;
    on->post(
        [this, generation, limit, timeout](SelectionReader& reader) {
            std::optional<ClipboardSnapshot> s = read_snapshot(reader, generation, limit, timeout);
            if (!s) {
                s.emplace();
                s->generation = generation;
                s->result = ClipboardSnapshot::outcome::dropped;
            }
            auto shared = std::make_shared<ClipboardSnapshot>(std::move(*s));
            QMetaObject::invokeMethod(
                this,
                [this, shared] {
                    reading_on_.erase(shared->generation);
                    deliver(std::move(*shared));
                },
                Qt::QueuedConnection);
        },
        replace);
}

void X11Clipboard::cancel_read(uint64_t generation)
{
    std::lock_guard lock(pool_);
    auto it = reading_on_.find(generation);
    if (it == reading_on_.end())
        return;
    // Nothing else waits on that reader: its job ends at once.
    it->second->post([](SelectionReader&) {}, true);
    reading_on_.erase(it);
}

void X11Clipboard::read_in_process(uint64_t generation)
{
    ClipboardSnapshot s;
    s.generation = generation;
    const QMimeData* data = board()->mimeData(QClipboard::Clipboard);
    const QStringList formats = data ? data->formats() : QStringList();
    for (const QString& f : formats)
        s.formats.push_back(f.toStdString());
    const size_t limit = limit_.load();
    if (data && formats.contains(QString::fromLatin1(secret_hint_name.data(), qsizetype(secret_hint_name.size())))) {
        const std::unique_ptr<PieceSink> hint = make_block_sink(clip_kind::none, secret_hint_name, limit);
        if (hint->add(view(data->data(QString::fromLatin1(secret_hint_name.data())))))
            store_block(s, clip_kind::none, *hint);
    }
    if (data && !s.secret) {
        for (const clip_kind kind : {clip_kind::htm, clip_kind::rtf, clip_kind::txt}) {
            const std::optional<std::string> name = source_name(kind, s.formats);
            if (!name)
                continue;
            // Qt hands the text over decoded: it comes back as UTF-8.
            const QByteArray bytes =
                kind == clip_kind::txt ? data->text().toUtf8() : data->data(QString::fromStdString(*name));
            const std::unique_ptr<PieceSink> sink =
                make_block_sink(kind, kind == clip_kind::txt ? "UTF8_STRING" : *name, limit);
            if (sink->add(view(bytes)))
                store_block(s, kind, *sink);
        }
    }
    auto shared = std::make_shared<ClipboardSnapshot>(std::move(s));
    QMetaObject::invokeMethod(
        this, [this, shared] { deliver(std::move(*shared)); }, Qt::QueuedConnection);
}

void X11Clipboard::write(std::vector<OfferedFormat> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (OfferedFormat& f : formats) {
        if (f.mime == "text/plain")
            data->setText(QString::fromUtf8(f.bytes.data(), qsizetype(f.bytes.size())));
        else
            data->setData(QString::fromStdString(f.mime), QByteArray(f.bytes.data(), qsizetype(f.bytes.size())));
    }
    board()->setMimeData(data.release(), QClipboard::Clipboard);
    // The window Qt owns the selection with: the watch need not read it.
    if (xcb_connection_t* c = qt_x11_connection(); c && clipboard_atom_ && own_window_.load() == 0) {
        xcb_ptr<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_atom_), nullptr)};
        if (owner && board()->ownsClipboard())
            own_window_.store(owner->owner);
    }
}

} // namespace vell
