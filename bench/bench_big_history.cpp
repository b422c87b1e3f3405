// A big history in the real main window: resident memory, and the longest
// stall of the event loop while it is imported, saved by Win+Ctrl+S, autosaved
// and saved on Quit.
// Run: scripts/with-xvfb.sh -- build/bench/bench_big_history [items] [KiB per item]
// (default 2048 items of 1024 KiB of ASCII text; the dump needs twice that
// on disk, and the run about as much memory).
#include "app/main_form.h"
#include "core/clipboard_io.h"
#include "dump/dump_format.h"
#include "dump/dump_worker.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

using namespace vell;

namespace {

double rss_mib()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Writes the dump item by item, each built as a capture of that text builds it.
bool write_big_dump(const std::string& path, int items, size_t bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok;
    {
        FdSink sink(fd);
        auto le32 = [&](int32_t v) { return sink.write(&v, 4); };
        ok = sink.write(dump_magic.data(), dump_magic.size()) && sink.write(&dump_version, 1) && le32(items);
        std::u16string text(bytes, u'a');
        for (int i = 0; ok && i < items; ++i) {
            std::string label = std::to_string(i) + " ";
            std::copy(label.begin(), label.end(), text.begin());
            entry e;
            e.time = 45000 + i;
            e.txt_ok = true;
            copy_wide_limited(text, e.txt_mem, true, 0);
            e.set_txt(block_wide_text(e.txt_mem));
            describe_entry(e);
            ok = write_entry(sink, e) && sink.flush();
        }
        ok = ok && le32(0) && sink.flush();
    }
    return ::close(fd) == 0 && ok;
}

// CPU time of the calling thread, in ms.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Measures the longest gap between 5 ms ticks while `done` is false, and the
// most CPU time the GUI thread spent in one such gap: on a shared machine the
// gap also holds the time spent waiting for a core, the CPU time only our work.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    double last_cpu = 0, worst_cpu = 0;
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void tick()
    {
        qint64 now = clock.elapsed();
        double cpu = thread_cpu_ms();
        worst = std::max(worst, now - last);
        worst_cpu = std::max(worst_cpu, cpu - last_cpu);
        last = now;
        last_cpu = cpu;
    }
    // Returns the wall time; `worst` and `worst_cpu` then hold the longest stall in ms.
    double run(const std::function<void()>& start, const std::function<bool()>& done)
    {
        clock.start();
        last = 0;
        worst = 0;
        last_cpu = thread_cpu_ms();
        worst_cpu = 0;
        timer.start();
        start();
        // Sleeps between events as the program's own loop does: a loop that
        // spins is a CPU hog to the scheduler and waits longer for a core.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // What the end of the job left for the loop (list boxes laid out and painted).
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick();
        timer.stop();
        return double(clock.elapsed() - settle.elapsed());
    }
    void print(const char* what, double ms) const
    {
        std::printf("%s: %.0f ms, longest stall %lld ms (GUI thread busy at most %.1f ms of it)", what, ms,
                    (long long)worst, worst_cpu);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int items = argc > 1 ? std::atoi(argv[1]) : 2048;
    size_t kib = argc > 2 ? size_t(std::atoll(argv[2])) : 1024;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::string source = (QDir(dir.path()).filePath("big.Vellichorandium")).toStdString();
    if (!write_big_dump(source, items, kib * 1024)) {
        std::printf("cannot write the dump\n");
        return 1;
    }
    std::printf("%d items of %zu KiB of ASCII text; dump %.0f MiB\n", items, kib,
                double(QFile(QString::fromStdString(source)).size()) / 1048576.0);

    MainForm form(portable_paths(dir.path().toStdString()));
    form.set_quit_on_close(false);
    form.FormCreate();
    QTest::qWait(500);
    std::printf("resident, empty history: %.1f MiB\n", rss_mib());

    StallMeter meter;
    auto idle = [&] { return !form.dumps_busy(); };
    double ms = meter.run([&] { form.import_dump(source); }, idle);
    meter.print("import", ms);
    std::printf("; %d items\n", form.engine().history_count());
    QTest::qWait(500);
    std::printf("resident, full history: %.1f MiB\n", rss_mib());

    ms = meter.run([&] { form.menu_saveClick(); }, idle);
    meter.print("Win+Ctrl+S save", ms);
    std::printf("\n");

    // A capture sets the changed flag that autosave and the exit save wait for.
    QProcess::execute("sh", {"-c", "printf new | xclip -selection clipboard -i"});
    QElapsedTimer w;
    w.start();
    while (!form.engine().history_changed() && w.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ms = meter.run([&] { form.t_autosaveTimer(); }, idle);
    meter.print("autosave", ms);
    std::printf("\n");

    bool visible = true;
    ms = meter.run(
        [&] {
            form.b_quitClick();
            visible = form.isVisible();
        },
        idle);
    meter.print("Quit (exit save)", ms);
    std::printf("; window %s at once\n", visible ? "still shown" : "hidden");
    std::printf("resident at the end: %.1f MiB\n", rss_mib());
    return 0;
}
