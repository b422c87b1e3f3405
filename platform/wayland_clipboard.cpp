#include "platform/wayland_clipboard.h"

#include "platform/logging.h"
#include "platform/wayland_selection.h"
#include "platform/x11_owner_exit.h"
#include "platform/xcb_util.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace vell {

WaylandClipboard::WaylandClipboard(QObject* parent) : SnapshotClipboard(parent)
{
    // The callbacks run on the selection's thread: all state is touched on
    // this one, through queued calls. The thread ends before this object
    // does, and calls still queued then are dropped with it.
    WaylandSelection::callbacks cb;
    cb.changed = [this](uint64_t serial, bool owner_gone) {
        QMetaObject::invokeMethod(
            this, [this, serial, owner_gone] { on_selection(serial, owner_gone); }, Qt::QueuedConnection);
    };
    cb.read = [this](uint64_t serial, ClipboardSnapshot s) {
        QMetaObject::invokeMethod(
            this, [this, serial, s = std::move(s)]() mutable { on_read(serial, std::move(s)); }, Qt::QueuedConnection);
    };
    cb.connected = [this](bool up) {
        QMetaObject::invokeMethod(
            this,
            [this, up] {
                if (connected_ && !up)
                    qCWarning(lcWayland) << "lost the Wayland compositor; connecting again";
                connected_ = up;
                emit connection_changed(up);
            },
            Qt::QueuedConnection);
    };
    selection_ = std::make_unique<WaylandSelection>(std::move(cb));
    selection_->set_limits(limit_, timeout_);
    watch_x11_owner_exits();
}

// KWin 5.27 keeps offering the contents of an X11 owner that exited without
// handing over, and tells data-control nothing; reading that offer never
// ends. The X server does say when the owner leaves. When it does and neither
// the compositor nor a new X11 owner speaks up soon after, the clipboard
// counts as emptied by its owner going away, as other compositors report it.
void WaylandClipboard::watch_x11_owner_exits()
{
    if (!qt_x11_connection() || !QGuiApplication::clipboard())
        return;
    x11_exits_ = std::make_unique<OwnerExitWatch>();
    x11_settle_.setSingleShot(true);
    x11_settle_.setInterval(x11_exit_settle);
    connect(&x11_settle_, &QTimer::timeout, this, &WaylandClipboard::on_x11_owner_left);
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        // The compositor spoke just before: it knows of the change itself.
        const bool recent = std::chrono::steady_clock::now() - last_selection_ < x11_exit_settle;
        if (x11_exits_->take_owner_gone() && !recent)
            x11_settle_.start();
        else
            x11_settle_.stop();
    });
}

void WaylandClipboard::on_x11_owner_left()
{
    qCDebug(lcWayland) << "an X11 owner exited and the compositor said nothing: the clipboard is empty";
    x11_owner_left_ = true;
    // A read of the stale offer still under way never ends by itself.
    if (auto it = wanted_.find(serial_); it != wanted_.end()) {
        ClipboardSnapshot gone;
        gone.result = ClipboardSnapshot::outcome::no_owner;
        gone.generation = it->second;
        wanted_.erase(it);
        deliver(std::move(gone));
    }
    contents_changed(true);
}

WaylandClipboard::~WaylandClipboard()
{
    selection_.reset();
}

void WaylandClipboard::set_size_limit(int64_t bytes)
{
    limit_ = size_t(std::max<int64_t>(bytes, 0));
    set_held_bytes(limit_);
    selection_->set_limits(limit_, timeout_);
}

void WaylandClipboard::set_timeout(std::chrono::milliseconds timeout)
{
    timeout_ = timeout;
    selection_->set_limits(limit_, timeout_);
}

void WaylandClipboard::on_selection(uint64_t serial, bool owner_gone)
{
    last_selection_ = std::chrono::steady_clock::now();
    x11_settle_.stop();
    x11_owner_left_ = false;
    serial_ = serial;
    contents_changed(owner_gone);
}

void WaylandClipboard::on_read(uint64_t serial, ClipboardSnapshot snapshot)
{
    auto it = wanted_.find(serial);
    if (it == wanted_.end())
        return;
    snapshot.generation = it->second;
    wanted_.erase(it);
    deliver(std::move(snapshot));
}

void WaylandClipboard::start_read(uint64_t generation)
{
    if (x11_owner_left_) {
        // The offer still listed is stale: nothing to read.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                ClipboardSnapshot empty;
                empty.result = ClipboardSnapshot::outcome::no_owner;
                empty.generation = generation;
                deliver(std::move(empty));
            },
            Qt::QueuedConnection);
        return;
    }
    wanted_[serial_] = generation;
    // The thread reads every selection as it comes; contents asked for once
    // more (their owner did not answer in time) are read again.
    if (std::exchange(asked_, serial_) == serial_)
        selection_->reread(serial_);
}

void WaylandClipboard::write(std::vector<OfferedFormat> formats)
{
    wayland_offering offering;
    for (auto& f : formats) {
        auto bytes = std::make_shared<const std::string>(std::move(f.bytes));
        // Wayland programs ask for UTF-8 text by its charset name too.
        if (f.mime == "text/plain")
            offering.emplace_back("text/plain;charset=utf-8", bytes);
        offering.emplace_back(std::move(f.mime), std::move(bytes));
    }
    if (!connected_)
        qCWarning(lcWayland) << "no compositor connection: the write is dropped";
    selection_->write(std::move(offering));
}

} // namespace vell
