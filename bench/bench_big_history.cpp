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

// Measures the longest gap between 5 ms ticks while `done` is false.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
    }
    // Returns the wall time; `worst` then holds the longest stall in ms.
    double run(const std::function<void()>& start, const std::function<bool()>& done)
    {
        clock.start();
        last = 0;
        worst = 0;
        timer.start();
        start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, clock.elapsed() - last);
        timer.stop();
        return double(clock.elapsed());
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
    std::printf("resident, empty history: %.0f MiB\n", rss_mib());

    StallMeter meter;
    auto idle = [&] { return !form.dumps_busy(); };
    double ms = meter.run([&] { form.import_dump(source); }, idle);
    std::printf("import: %.0f ms, longest stall %lld ms; %d items\n", ms, (long long)meter.worst,
                form.engine().history_count());
    QTest::qWait(500);
    std::printf("resident, full history: %.0f MiB\n", rss_mib());

    ms = meter.run([&] { form.menu_saveClick(); }, idle);
    std::printf("Win+Ctrl+S save: %.0f ms, longest stall %lld ms\n", ms, (long long)meter.worst);

    // A capture sets the changed flag that autosave and the exit save wait for.
    QProcess::execute("sh", {"-c", "printf new | xclip -selection clipboard -i"});
    QElapsedTimer w;
    w.start();
    while (!form.engine().history_changed() && w.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ms = meter.run([&] { form.t_autosaveTimer(); }, idle);
    std::printf("autosave: %.0f ms, longest stall %lld ms\n", ms, (long long)meter.worst);

    ms = meter.run([&] { form.b_quitClick(); }, idle);
    std::printf("Quit (exit save): %.0f ms, longest stall %lld ms; window %s at once\n", ms,
                (long long)meter.worst, form.isVisible() ? "still shown" : "hidden");
    std::printf("resident at the end: %.0f MiB\n", rss_mib());
    return 0;
}
