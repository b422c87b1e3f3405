// Capture speed of the real program, with another program copying: latency
// from a copy to the item in the history (with an empty history and with
// 2,000 items), bursts of copies 50 and 15 ms apart (the latter also beside two
// processes that only burn CPU), a 16 MiB text against
// the other program's own read time, and the event loop's longest stall while
// that text is read and while an owner that never answers is read.
// On a private X server, with xclip:   scripts/with-xvfb.sh -- build/bench/bench_capture
// Next to a headless sway, wl-copy:    scripts/with-sway.sh -- build/bench/bench_capture
#include "app/main_form.h"
#include "bench_items.h"
#include "core/clipboard_io.h"
#include "platform/clipboard_backend.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vell;

// Wayland when the session has a compositor (the windows then need no display).
static bool on_wayland()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

static void copy_async(QProcess& p, const QByteArray& data)
{
    if (on_wayland())
        p.start("wl-copy", {});
    else
        p.start("xclip", {"-selection", "clipboard", "-i"});
    p.waitForStarted();
    p.write(data);
    p.closeWriteChannel();
}

static void paste_async(QProcess& p)
{
    if (on_wayland())
        p.start("wl-paste", {"--no-newline"});
    else
        p.start("xclip", {"-selection", "clipboard", "-o"});
}

static bool wait_count(MainForm& f, int n, int ms)
{
    QElapsedTimer w;
    w.start();
    while (f.engine().history_count() < n) {
        if (w.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The longest gap between the ticks of a 5 ms timer: how long the event loop
// was held at most while it ran.
class LoopWatch {
public:
    LoopWatch()
    {
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        tick_.start();
    }
    double longest_ms() const { return double(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// 40 copies one after another: the median and the longest, copy to history.
static std::pair<double, double> latency(MainForm& form, const char* label)
{
    std::vector<double> lat;
    for (int i = 0; i < 40; ++i) {
        int n = form.engine().history_count();
        QProcess p;
        QElapsedTimer t;
        t.start();
        copy_async(p, QByteArray(label) + " item " + QByteArray::number(i));
        if (!wait_count(form, n + 1, 5000))
            std::printf("copy %d not captured\n", i);
        lat.push_back(double(t.nsecsElapsed()) / 1e6);
        p.waitForFinished(1000);
        QTest::qWait(20);
    }
    std::sort(lat.begin(), lat.end());
    return {lat[lat.size() / 2], lat.back()};
}

// 200 copies `apart_ms` apart: how many end up in the history.
static int burst(MainForm& form, int apart_ms, const char* label)
{
    int before = form.engine().history_count();
    std::vector<std::unique_ptr<QProcess>> procs;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200; ++i) {
        while (clock.elapsed() < i * apart_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        procs.push_back(std::make_unique<QProcess>());
        copy_async(*procs.back(), QByteArray(label) + " item " + QByteArray::number(i));
    }
    wait_count(form, before + 200, 3000);
    for (auto& p : procs)
        p->waitForFinished(100);
    QTest::qWait(200);
    return form.engine().history_count() - before;
}

// An item as a capture makes it.
static entry_ptr make_item(const std::u16string& text)
{
    entry e = bench::make_text_item(text);
    describe_entry(e);
    return vell::make_item(std::move(e));
}

int main(int argc, char** argv)
{
    const bool wayland = on_wayland();
    if (wayland)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* copier = wayland ? "wl-copy" : "xclip";
    const char* paster = wayland ? "wl-paste" : "xclip -o";
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    MainForm form(portable_paths(dir.path().toStdString()), nullptr,
                  wayland ? ClipboardBackend::wayland_data_control : ClipboardBackend::x11);
    form.set_quit_on_close(false);
    // On Wayland, without a desktop portal here, start-up says that no
    // shortcuts could be bound: that box is dismissed.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    dismiss.start(30);
    form.FormCreate();

    QTest::qWait(300);

    // Latency: 40 copies one after another, with an empty history.
    const auto [median_empty, max_empty] = latency(form, "latency");
    std::printf("latency copy->history: median %.1f ms, max %.1f ms (40 copies, %s start-up included)\n", median_empty,
                max_empty, copier);

    std::printf("burst: %d of 200 copies 50 ms apart kept\n", burst(form, 50, "burst"));
    std::printf("burst: %d of 200 copies 15 ms apart (back to back) kept\n", burst(form, 15, "back to back"));
    {
        // A busy machine: two more processes that only burn CPU.
        std::vector<pid_t> hogs;
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                hogs.push_back(pid);
        }
        const int kept = burst(form, 15, "busy");
        for (pid_t pid : hogs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::printf("burst: %d of 200 copies 15 ms apart kept beside two CPU hogs\n", kept);
    }

    // An owner that never answers: the loop's longest stall until its read
    // gave up (red), and a normal copy right after.
    {
        const int n = form.engine().history_count();
        QProcess owner;
        if (wayland)
            owner.start(VELL_WL_OFFER, {"--stall", "text/plain;charset=utf-8", "never sent"});
        else
            owner.start(VELL_BAD_OWNER, {"never"});
        owner.waitForStarted();
        QElapsedTimer t;
        t.start();
        while (!owner.canReadLine() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        LoopWatch watch;
        t.start();
        bool red = false;
        while (t.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            red = red || form.shown_color() == Color::red;
        }
        const double stall = watch.longest_ms();
        QProcess p;
        copy_async(p, "after the stalled owner");
        const bool next = wait_count(form, n + 1, 5000);
        p.waitForFinished(1000);
        owner.kill();
        owner.waitForFinished(1000);
        std::printf("owner that never answers: longest loop stall %.1f ms over 3 s, %s, %s stored; "
                    "the next copy %s\n",
                    stall, red ? "red" : "NOT red", form.engine().history_count() > n + 1 ? "something" : "nothing",
                    next ? "captured" : "NOT captured");
    }

    // A 16 MiB text.
    QByteArray big(16 * 1024 * 1024 - 16, 'x');
    for (qsizetype i = 0; i < big.size(); i += 64)
        big[i] = char('a' + (i / 64) % 26);
    int n = form.engine().history_count();
    QProcess p;
    QElapsedTimer t;
    // The copy is made when the copier, having read its 16 MiB from the pipe,
    // takes the clipboard: the clock for the capture starts there. On X11 Qt
    // reports that at once; on Wayland the program's own connection learns it
    // first, so the clock starts there, a little late.
    qint64 owned_ns = -1;
    QObject guard;
    if (!wayland) {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &guard, [&](QClipboard::Mode m) {
            if (m == QClipboard::Clipboard && owned_ns < 0)
                owned_ns = t.nsecsElapsed();
        });
    }
    const uint64_t generation = form.clipboard_generation();
    t.start();
    LoopWatch big_watch;
    copy_async(p, big);
    bool ok = true;
    if (wayland) {
        while (form.clipboard_generation() == generation && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        owned_ns = t.nsecsElapsed();
    }
    ok = wait_count(form, n + 1, 30000);
    double capture_ms = double(t.nsecsElapsed() - std::max<qint64>(owned_ns, 0)) / 1e6;
    const double big_stall = big_watch.longest_ms();
    std::printf("16 MiB text: %s took the clipboard %.0f ms after its start\n", copier, double(owned_ns) / 1e6);
    const entry* last = form.engine().history_count() ? form.engine().history().back().get() : nullptr;
    QProcess out;
    QElapsedTimer r;
    r.start();
    paste_async(out);
    while (out.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        out.waitForFinished(1);
    }
    QByteArray read = out.readAllStandardOutput();
    double paste_ms = double(r.nsecsElapsed()) / 1e6;
    std::printf("16 MiB text: stored %s after %.0f ms (txt %zu units); %s reads it in %.0f ms (%lld bytes); "
                "ratio %.2f\n",
                ok ? "yes" : "NO", capture_ms, last ? last->txt().size() : 0, paster, paste_ms, (long long)read.size(),
                capture_ms / paste_ms);
    std::printf("16 MiB text: longest loop stall from the copy to the item in the history %.1f ms\n", big_stall);

    // The views on that item: time for each view button to show it, and for
    // the event loop to settle afterwards (layout, painting).
    if (ok) {
        const FormControls& c = form.controls();
        c.list->setCurrentRow(form.engine().history_count() - 1);
        for (auto [name, button] : {std::pair{"text", c.b_txt}, {"rich text", c.b_rtf}, {"HTML", c.b_htm}}) {
            QElapsedTimer v;
            v.start();
            button->click();
            double shown = double(v.nsecsElapsed()) / 1e6;
            QTest::qWait(1);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 60000);
            std::printf("16 MiB text in the %s view: %.0f ms to show, %.0f ms until the loop is free\n", name, shown,
                        double(v.nsecsElapsed()) / 1e6);
        }
    }
    // Latency with 2,000 items in the history (as an import leaves them),
    // beside the figure with an empty history above.
    {
        std::vector<entry_ptr> items;
        items.reserve(2000);
        for (int i = 0; i < 2000; ++i)
            items.push_back(make_item(u"history item " + std::u16string(QString::number(i).toStdU16String()) +
                                      u" with a line of ordinary length to show in the list"));
        form.engine().replace_lists(std::move(items), {});
        QTest::qWait(300);
        const auto [median_full, max_full] = latency(form, "full history");
        std::printf("latency with 2,000 items: median %.1f ms, max %.1f ms; %.2f times the empty history's\n",
                    median_full, max_full, median_full / median_empty);
    }

    // Idle: CPU time used by the whole process (its threads included) while
    // the clipboard stays unchanged. `--idle SECONDS` asks for it.
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype i = args.indexOf("--idle"); i >= 0 && i + 1 < args.size()) {
        const int secs = args[i + 1].toInt();
        dismiss.stop(); // a timer of this benchmark's own
        // An event loop of its own: QTest::qWait would wake every few milliseconds.
        auto idle_for = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        idle_for(3000);
        auto cpu = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double before = cpu();
        idle_for(secs * 1000);
        std::printf("idle: %.3f s of CPU over %d s with the clipboard unchanged\n", cpu() - before, secs);
    }
    return 0;
}
