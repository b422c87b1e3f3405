// Keeping the clipboard on Wayland: time from the selection becoming empty
// (its owner exited) to the program's offer of the same contents, seen from
// a data-control connection of this bench's own. The real program runs as a
// process of its own, its clipboard on the compositor, its windows on Xvfb.
// wl-copy is the owner: killed, or --paste-once (exits once it has served
// the program's read).
// Run (with-xvfb.sh clears WAYLAND_DISPLAY, so it is passed on by another name):
//   scripts/with-sway.sh -- sh -c 'VELL_BENCH_WAYLAND_DISPLAY=$WAYLAND_DISPLAY
//       scripts/with-xvfb.sh -- build/bench/bench_keep_wayland'
#include "platform/data_control.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace vell;

namespace {

using steady = std::chrono::steady_clock;

struct selection_event {
    bool empty = false;
    steady::time_point seen;
};

class Watch {
public:
    bool connect()
    {
        display_ = wl_display_connect(nullptr);
        if (!display_)
            return false;
        wl_registry* registry = wl_display_get_registry(display_);
        static const wl_registry_listener registry_listener{
            [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t) {
                auto* w = static_cast<Watch*>(data);
                const std::string_view i(interface);
                if (i == "wl_seat" && !w->seat_name_)
                    w->seat_name_ = name;
                else if (i == data_control::ext().manager_name)
                    w->ext_ = name;
                else if (i == data_control::wlr().manager_name)
                    w->wlr_ = name;
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &registry_listener, this);
        wl_display_roundtrip(display_);
        if (!seat_name_ || (!ext_ && !wlr_))
            return false;
        const data_control::interfaces& ifs = ext_ ? data_control::ext() : data_control::wlr();
        auto* seat = static_cast<wl_proxy*>(wl_registry_bind(registry, seat_name_, &wl_seat_interface, 1));
        auto* manager = static_cast<wl_proxy*>(wl_registry_bind(registry, ext_ ? ext_ : wlr_, ifs.manager, 1));
        wl_proxy* device = data_control::get_device(manager, ifs, seat);
        static const data_control::device_listener device_listener{
            [](void*, wl_proxy*, wl_proxy*) {},
            [](void* data, wl_proxy*, wl_proxy* offer) {
                auto* w = static_cast<Watch*>(data);
                w->events_.push_back({offer == nullptr, steady::now()});
                // Only the moment matters here: the offer is not read.
                if (offer)
                    data_control::destroy_offer(offer);
            },
            [](void*, wl_proxy*) {},
            [](void*, wl_proxy*, wl_proxy* offer) {
                if (offer)
                    data_control::destroy_offer(offer);
            },
        };
        data_control::listen(device, &device_listener, this);
        wl_display_roundtrip(display_);
        return true;
    }

    ~Watch()
    {
        if (display_)
            wl_display_disconnect(display_);
    }

    // The next change of the selection, or nothing within ms.
    bool next(selection_event& out, int ms)
    {
        const auto deadline = steady::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (!events_.empty()) {
                out = events_.front();
                events_.erase(events_.begin());
                return true;
            }
            if (wl_display_dispatch_pending(display_) < 0)
                return false;
            if (!events_.empty())
                continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left <= 0)
                return false;
            if (wl_display_prepare_read(display_) != 0)
                continue;
            wl_display_flush(display_);
            pollfd p{wl_display_get_fd(display_), POLLIN, 0};
            if (::poll(&p, 1, int(left)) > 0)
                wl_display_read_events(display_);
            else
                wl_display_cancel_read(display_);
        }
    }

    void drain()
    {
        selection_event e;
        while (next(e, 0)) {
        }
    }

private:
    wl_display* display_ = nullptr;
    uint32_t seat_name_ = 0, ext_ = 0, wlr_ = 0;
    std::vector<selection_event> events_;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct run_result {
    std::vector<double> ms;
    int not_kept = 0;
};

// `paste_once`: wl-copy exits by itself after the program's read; else it is killed.
run_result rounds(Watch& watch, bool paste_once, int count)
{
    run_result r;
    for (int i = 0; i < count; ++i) {
        QProcess owner;
        QStringList args{"--foreground"};
        if (paste_once)
            args << "--paste-once";
        args << QStringLiteral("keep bench item %1 %2").arg(paste_once).arg(i);
        watch.drain();
        owner.start("wl-copy", args);
        if (!owner.waitForStarted(5000))
            return r;
        selection_event e;
        bool copied = false;
        while (!copied && watch.next(e, 2000))
            copied = !e.empty;
        if (!paste_once) {
            QThread::msleep(150); // the program has read it by now
            owner.kill();
        }
        bool ok = false;
        selection_event gone, back;
        while (copied && watch.next(gone, 3000))
            if (gone.empty) {
                ok = true;
                break;
            }
        ok = ok && watch.next(back, 2000) && !back.empty;
        owner.waitForFinished(2000);
        if (!ok) {
            ++r.not_kept;
            continue;
        }
        r.ms.push_back(std::chrono::duration<double, std::milli>(back.seen - gone.seen).count());
        QThread::msleep(50);
    }
    return r;
}

void report(const char* what, const run_result& r, int count)
{
    std::printf("%s, %d exits: median %.1f ms, max %.1f ms; not kept: %d\n", what, count, median(r.ms),
                r.ms.empty() ? 0 : *std::max_element(r.ms.begin(), r.ms.end()), r.not_kept);
}

} // namespace

int main(int argc, char** argv)
{
    if (const QByteArray w = qgetenv("VELL_BENCH_WAYLAND_DISPLAY"); !w.isEmpty())
        qputenv("WAYLAND_DISPLAY", w);
    QCoreApplication app(argc, argv);
    Watch watch;
    if (!watch.connect()) {
        std::printf("no compositor with data-control\n");
        return 1;
    }
    QTemporaryDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(VELL_PROGRAM, {});
    if (!program.waitForStarted(5000)) {
        std::printf("the program did not start\n");
        return 1;
    }
    QThread::msleep(2000); // start-up
    // Without a desktop portal here, start-up says in a message box that no
    // shortcuts could be bound; nothing is captured until it is closed.
    QProcess::execute("sh", {"-c", "id=$(xdotool search --onlyvisible --name '^Vellichorandium$' | head -n1); "
                                   "[ -n \"$id\" ] && xdotool windowfocus --sync \"$id\" key Return"});
    QThread::msleep(300);

    constexpr int count = 30;
    const run_result killed = rounds(watch, false, count);
    report("wl-copy killed -> contents on offer again", killed, count);
    const run_result once = rounds(watch, true, count);
    report("wl-copy --paste-once exits -> contents on offer again", once, count);

    program.terminate();
    program.waitForFinished(5000);
    return killed.not_kept == 0 && once.not_kept == 0 ? 0 : 1;
}
