// The picker with a big history, on a private X server:
// - Win+Ctrl+H to the picker on screen with 2,000 items, seen from another X
//   client: it presses the keys through XTEST and waits for a new top-level
//   window to become viewable;
// - one keystroke of filtering over 2,000 items of 4 KiB: time to the final results;
// - 2,048 items of 1 MiB: time to the first results, to the last, and the
//   longest stall of the event loop meanwhile, for one filter and for a burst
//   of keystrokes that cancel each other.
// Run: scripts/with-xvfb.sh --wm -- build/bench/bench_picker
#include "app/main_form.h"
#include "app/picker.h"
#include "bench_items.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace vell;
using vell::bench::make_item;
using vell::bench::median;

namespace {

// Words of ordinary text, so a filter meets many near misses.
std::u16string words_text(std::mt19937& rng, size_t units)
{
    static const char16_t* words[] = {u"the ",   u"clipboard ", u"history ", u"manager ", u"keeps ",
                                      u"every ", u"item ",      u"that ",    u"was ",     u"copied ",
                                      u"and ",   u"text ",      u"formats ", u"picker ",  u"search\n"};
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    std::u16string s;
    s.reserve(units + 16);
    while (s.size() < units)
        s += words[pick(rng)];
    s.resize(units);
    return s;
}

void fill(MainForm& form, std::vector<entry_ptr> items)
{
    form.engine().replace_lists(std::move(items), {});
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Another X client: presses Win+Ctrl+H and times until a new window maps.
struct OutsideClock {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn);

    ~OutsideClock()
    {
        xcb_key_symbols_free(syms);
        xcb_disconnect(conn);
    }
    xcb_keycode_t code(xcb_keysym_t s)
    {
        xcb_keycode_t* c = xcb_key_symbols_get_keycode(syms, s);
        xcb_keycode_t k = c ? c[0] : 0;
        std::free(c);
        return k;
    }
    void keys(std::initializer_list<xcb_keysym_t> combo)
    {
        for (auto s : combo)
            xcb_test_fake_input(conn, XCB_KEY_PRESS, code(s), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = std::rbegin(combo); it != std::rend(combo); ++it)
            xcb_test_fake_input(conn, XCB_KEY_RELEASE, code(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn);
    }
    // Waits for a map (true) or unmap of a top-level window; false on timeout.
    bool wait_for(uint8_t type, double timeout_ms)
    {
        const auto t0 = std::chrono::steady_clock::now();
        while (ms_since(t0) < timeout_ms) {
            xcb_generic_event_t* ev = xcb_poll_for_event(conn);
            if (!ev) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const uint8_t t = ev->response_type & 0x7f;
            std::free(ev);
            if (t == type)
                return true;
        }
        return false;
    }
    void run(int runs, std::vector<double>& out, std::atomic<bool>& done)
    {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
        for (int i = 0; i < runs; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto t0 = std::chrono::steady_clock::now();
            keys({XK_Super_L, XK_Control_L, XK_h});
            if (!wait_for(XCB_MAP_NOTIFY, 5000)) {
                std::printf("run %d: the picker did not map\n", i);
                break;
            }
            out.push_back(ms_since(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            keys({XK_Escape});
            wait_for(XCB_UNMAP_NOTIFY, 5000);
        }
        done = true;
    }
};

// Runs the loop until done() or the time is up; returns the longest gap
// between two turns of a 1 ms timer.
double spin(const std::function<bool()>& done, int limit_ms)
{
    double worst = 0;
    auto last = std::chrono::steady_clock::now();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, ms_since(last));
        last = std::chrono::steady_clock::now();
    });
    tick.start();
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worst = std::max(worst, ms_since(last));
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    MainForm form(portable_paths(dir.path().toStdString()));
    form.set_quit_on_close(false);
    form.FormCreate();
    QTest::qWait(300);
    Picker& picker = *form.picker();
    std::mt19937 rng(18);

    // Hotkey to picker on screen, 2,000 items.
    {
        std::vector<entry_ptr> items;
        for (int i = 0; i < 2000; ++i)
            items.push_back(make_item(u"item " + from_8bit(std::to_string(i)) + u" " + words_text(rng, 200)));
        fill(form, std::move(items));
        form.controls().b_close->click();
        QTest::qWait(300);
        std::vector<double> times;
        std::atomic<bool> done{false};
        OutsideClock clock;
        std::thread outside([&] { clock.run(21, times, done); });
        spin([&] { return done.load(); }, 120000);
        outside.join();
        std::printf("hotkey to picker viewable, 2,000 items: median %.1f ms, min %.1f, max %.1f (%zu runs)\n",
                    median(times), times.empty() ? 0 : *std::min_element(times.begin(), times.end()),
                    times.empty() ? 0 : *std::max_element(times.begin(), times.end()), times.size());
    }

    auto open = [&] {
        const QPoint at(100, 100);
        (void)at;
        form.menu_pickClick();
        QTest::qWait(100);
    };
    auto first_rows = [&] { return picker.model()->rowCount() > 0; };

    // One keystroke over 2,000 items of 4 KiB.
    {
        std::vector<entry_ptr> items;
        for (int i = 0; i < 2000; ++i)
            items.push_back(make_item(words_text(rng, 4096)));
        fill(form, std::move(items));
        open();
        std::vector<double> finals, firsts, sync;
        const QString filters[] = {"pick", "picke", "zebra", "manager keeps", "CLIPBOARD history the"};
        for (int round = 0; round < 8; ++round) {
            for (const QString& f : filters) {
                picker.filter()->setText("");
                QTest::qWait(5);
                const auto t0 = std::chrono::steady_clock::now();
                double first = -1;
                picker.filter()->setText(f);
                sync.push_back(ms_since(t0));
                spin(
                    [&] {
                        if (first < 0 && first_rows())
                            first = ms_since(t0);
                        return picker.search_done();
                    },
                    10000);
                finals.push_back(ms_since(t0));
                if (first >= 0)
                    firsts.push_back(first);
            }
        }
        std::printf("one keystroke, 2,000 items of 4 KiB: final results median %.2f ms, max %.2f ms "
                    "(first rows median %.2f ms, the keystroke's own handling %.2f ms; %zu searches)\n",
                    median(finals), *std::max_element(finals.begin(), finals.end()), median(firsts), median(sync),
                    finals.size());
        picker.hide();
    }

    // 2,048 items of 1 MiB.
    {
        fill(form, {});
        std::vector<entry_ptr> items;
        const std::u16string base = words_text(rng, 512 * 1024); // 1 MiB of UTF-16
        for (int i = 0; i < 2048; ++i) {
            std::u16string t = base;
            t[size_t(rng() % t.size())] = u'Q'; // one hit somewhere in each
            items.push_back(make_item(t));
        }
        fill(form, std::move(items));
        open();
        for (const QString& f : {QString("q"), QString("zebra")}) {
            picker.filter()->setText("");
            QTest::qWait(50);
            const auto t0 = std::chrono::steady_clock::now();
            double first = -1;
            picker.filter()->setText(f);
            const double stall = spin(
                [&] {
                    if (first < 0 && first_rows())
                        first = ms_since(t0);
                    return picker.search_done();
                },
                600000);
            std::printf("2,048 items of 1 MiB, filter \"%s\": first results %.1f ms, final %.0f ms, "
                        "longest event-loop stall %.1f ms\n",
                        qPrintable(f), first, ms_since(t0), stall);
        }
        // Keystrokes 30 ms apart: each cancels the search before it.
        picker.filter()->setText("");
        QTest::qWait(50);
        const auto t0 = std::chrono::steady_clock::now();
        double worst = 0;
        for (const char* f : {"m", "ma", "man", "mana", "manag", "manage", "manager", "manager q"}) {
            picker.filter()->setText(f);
            QElapsedTimer gap;
            gap.start();
            worst = std::max(worst, spin([&] { return gap.elapsed() >= 30; }, 1000));
        }
        double first = -1;
        worst = std::max(worst, spin(
                                    [&] {
                                        if (first < 0 && first_rows())
                                            first = ms_since(t0);
                                        return picker.search_done();
                                    },
                                    600000));
        std::printf("2,048 items of 1 MiB, 8 keystrokes 30 ms apart: final results %.0f ms after the first key, "
                    "longest stall %.1f ms\n",
                    ms_since(t0), worst);
        picker.hide();
    }
    return 0;
}
