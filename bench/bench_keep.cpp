// Keeping the clipboard: time from an owner's exit to its contents on offer
// again, measured from outside the program. The real program runs as a
// process of its own; this bench watches the CLIPBOARD selection through
// XFixes and plays the owner with clip_owner (copies, then exits on request).
// Run: scripts/with-xvfb.sh -- build/bench/bench_keep
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using reply = std::unique_ptr<T, free_deleter>;

struct selection_event {
    bool gone = false; // the owner went away (not a new owner)
    uint32_t owner = 0;
    uint32_t server_ms = 0; // the X server's time of the event
    steady::time_point seen;
};

class Watch {
public:
    Watch()
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        reply<xcb_xfixes_query_version_reply_t> v{
            xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr)};
        first_event_ = xcb_get_extension_data(c_, &xcb_xfixes_id)->first_event;
        reply<xcb_intern_atom_reply_t> a{xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 9, "CLIPBOARD"), nullptr)};
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, 0, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        xcb_xfixes_select_selection_input(c_, w, a->atom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c_);
    }
    ~Watch() { xcb_disconnect(c_); }

    // The next change of the selection, or nothing within ms.
    bool next(selection_event& out, int ms)
    {
        const auto deadline = steady::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (reply<xcb_generic_event_t> e{xcb_poll_for_event(c_)}) {
                if ((e->response_type & 0x7F) != first_event_ + XCB_XFIXES_SELECTION_NOTIFY)
                    continue;
                auto* n = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e.get());
                out.gone = n->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
                out.owner = n->owner;
                out.server_ms = n->timestamp;
                out.seen = steady::now();
                return true;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
            if (left <= 0)
                return false;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

    void drain()
    {
        selection_event e;
        while (next(e, 0)) {
        }
    }

private:
    xcb_connection_t* c_;
    uint8_t first_event_ = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(VELL_PROGRAM, {});
    if (!program.waitForStarted(5000)) {
        std::printf("the program did not start\n");
        return 1;
    }
    QThread::msleep(1500); // start-up, and the program takes CLIPBOARD_MANAGER
    Watch watch;

    constexpr int rounds = 40;
    std::vector<double> wall, server;
    int not_kept = 0;
    for (int i = 0; i < rounds; ++i) {
        QProcess owner;
        owner.start(VELL_CLIP_OWNER, {"UTF8_STRING", QStringLiteral("keep bench item %1").arg(i)});
        if (!owner.waitForReadyRead(5000))
            return 1;
        QThread::msleep(150); // the program has read it by now (capture takes some 20 ms)
        watch.drain();
        owner.write("exit\n");
        owner.waitForBytesWritten(1000);
        selection_event gone, back;
        bool ok = false;
        while (watch.next(gone, 2000))
            if (gone.gone) {
                ok = true;
                break;
            }
        ok = ok && watch.next(back, 2000) && !back.gone && back.owner != 0;
        owner.waitForFinished(2000);
        if (!ok) {
            ++not_kept;
            continue;
        }
        wall.push_back(std::chrono::duration<double, std::milli>(back.seen - gone.seen).count());
        server.push_back(double(back.server_ms - gone.server_ms));
    }
    std::printf("owner exit -> contents on offer again, %d exits: median %.1f ms, max %.1f ms "
                "(X server's clock: median %.0f ms, max %.0f ms); not kept: %d\n",
                rounds, median(wall), wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end()), median(server),
                server.empty() ? 0 : *std::max_element(server.begin(), server.end()), not_kept);

    // A Qt program that copies and exits at once: its run time with the
    // program as clipboard manager (Qt waits for the manager's answer).
    std::vector<double> runs;
    for (int i = 0; i < 10; ++i) {
        QProcess qt;
        const auto t0 = steady::now();
        qt.start(VELL_CLIP_OFFER, {"--exit", "text/plain", QStringLiteral("qt bench item %1").arg(i)});
        qt.waitForFinished(10000);
        runs.push_back(std::chrono::duration<double, std::milli>(steady::now() - t0).count());
        QThread::msleep(100);
    }
    std::printf(
        "Qt program copying and exiting at once (asks the manager to keep it): median run %.0f ms, max %.0f ms\n",
        median(runs), *std::max_element(runs.begin(), runs.end()));

    program.terminate();
    program.waitForFinished(5000);
    return not_kept == 0 ? 0 : 1;
}
