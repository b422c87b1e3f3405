// Capture at any history length: the latency from another program's copy to
// the item in the history with an empty history and with N items (about 800
// bytes of text each, as an import leaves them), and the event loop's longest
// stall while capturing, stepping back, deleting and trimming at N items,
// then the start of a new window that restores the N items from the store.
// Run: scripts/with-xvfb.sh -- build/bench/bench_million [items] [restore|import]   (default 1,000,000;
// "restore": only the lists put in, written and restored; "import": a dump file
// of the items written, then imported as the form's Import does, with no store)
#include "app/history_keeper.h"
#include "app/main_form.h"
#include "app/picker.h"
#include "bench_items.h"
#include "thread_cpu.h"
#include "core/clipboard_io.h"
#include "dump/save_dump.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <optional>
#include <memory>
#include <string_view>
#include <cstdio>
#include <malloc.h>
#include <vector>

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


// This thread's processor time: a step's own cost on the GUI thread, which
// the machine's load changes far less than its wall-clock stall.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest gap between the ticks of a 5 ms timer while it runs.
class LoopWatch {
public:
    LoopWatch()
    {
        tick_.setInterval(5);
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longest_end_ = now;
            }
            last_ = now;
        });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        tick_.start();
    }
    double longest_ms() const { return double(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6; }
    // When the longest stall ended, from the watch's start.
    double longest_end_ms() const { return double(longest_end_) / 1e6; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longest_end_ = 0;
};

struct Figures {
    double median = 0, max = 0, stall = 0;
    double start = 0; // the longest start of xclip, which blocks this thread
};

// 30 copies one after another with xclip: copy to history, and the loop's longest stall.
Figures latency(MainForm& form, const char* label)
{
    std::vector<double> lat;
    double start = 0;
    LoopWatch watch;
    for (int i = 0; i < 30; ++i) {
        const int n = form.engine().history_count();
        const int limit = form.engine().limits().max_hist;
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start("xclip", {"-selection", "clipboard", "-i"});
        p.waitForStarted();
        start = std::max(start, double(t.nsecsElapsed()) / 1e6);
        p.write(QByteArray(label) + " item " + QByteArray::number(i));
        p.closeWriteChannel();
        // At the limit the count stays: the newest item tells the capture instead.
        QElapsedTimer w;
        w.start();
        const QString want = QString(label) + " item " + QString::number(i);
        while (w.elapsed() < 5000) {
            const auto& h = form.engine().history();
            if (form.engine().history_count() > n ||
                (n >= limit && !h.empty() && h.back()->txt() == want.toStdU16String()))
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        lat.push_back(double(t.nsecsElapsed()) / 1e6);
        p.waitForFinished(1000);
        QTest::qWait(20);
    }
    std::sort(lat.begin(), lat.end());
    return {lat[lat.size() / 2], lat.back(), watch.longest_ms(), start};
}

// The loop's longest stall over one command and 300 ms after it (painting).
template <typename F>
double stall_of(F&& command)
{
    LoopWatch watch;
    command();
    QTest::qWait(300);
    return watch.longest_ms();
}

// Captures, steps back, a delete and the picker at N items.
void run_at_full(MainForm& form, const Figures& empty)
{
    const Figures full = latency(form, "full");
    std::printf("%d items: latency median %.1f ms, max %.1f ms (%.2f times the empty history's median), "
                "longest loop stall %.1f ms (the bench's own start of xclip: up to %.1f ms)\n",
                form.engine().history_count(), full.median, full.max, full.median / empty.median, full.stall,
                full.start);

    // At the limit every capture drops the oldest item.
    form.engine().limits().max_hist = form.engine().history_count();
    const Figures trim = latency(form, "trim");
    std::printf("at the limit (each capture trims one): latency median %.1f ms, max %.1f ms, longest loop stall "
                "%.1f ms (xclip's start: up to %.1f ms)\n",
                trim.median, trim.max, trim.stall, trim.start);

    MainForm* f = &form;
    double undo = stall_of([f] {
        for (int k = 0; k < 5; ++k)
            f->engine().undo();
    });
    std::printf("5 steps back: longest loop stall %.1f ms\n", undo);
    double del = stall_of([f] {
        f->engine().mark_active_list(false);
        f->engine().select(false, f->engine().history_count() / 2);
        f->engine().delete_selected();
    });
    std::printf("delete in the middle: longest loop stall %.1f ms; %d items\n", del, form.engine().history_count());

    // The picker: open to shown, then a word typed (the first screenful of
    // matches), then keystrokes faster than the search.
    Picker* picker = form.picker();
    auto* filter = picker->findChild<QLineEdit*>("e_filter");
    auto* list = picker->list();
    {
        LoopWatch watch;
        QElapsedTimer t;
        t.start();
        form.menu_pickClick();
        const double call = double(t.nsecsElapsed()) / 1e6;
        while (!picker->isVisible() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double shown = double(t.nsecsElapsed()) / 1e6;
        QTest::qWait(300);
        std::printf("picker: open call %.1f ms, shown after %.1f ms with %d rows; longest loop stall %.1f ms\n", call,
                    shown, list->model()->rowCount(), watch.longest_ms());
    }
    const int screenful = 10;
    for (const char* word : {"99999", "7 x"}) {
        LoopWatch watch;
        QElapsedTimer t;
        t.start();
        filter->setText(QString::fromLatin1(word));
        double first = -1;
        while (t.elapsed() < 20000) {
            if (first < 0 && list->model()->rowCount() >= screenful)
                first = double(t.nsecsElapsed()) / 1e6;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (first >= 0 && t.elapsed() > 2000)
                break;
        }
        std::printf("picker filter \"%s\": first %d matches after %.1f ms, %d rows after %.0f ms; longest loop "
                    "stall %.1f ms\n",
                    word, screenful, first, list->model()->rowCount(), double(t.elapsed()), watch.longest_ms());
    }
    {
        filter->clear();
        QTest::qWait(300);
        LoopWatch watch;
        QElapsedTimer t;
        t.start();
        QTest::keyClicks(filter, "12345 x", Qt::NoModifier, 30);
        while (list->model()->rowCount() < 1 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QTest::qWait(500);
        std::printf("picker: 7 keys 30 ms apart, %d rows for the last filter after %.0f ms; longest loop stall "
                    "%.1f ms\n",
                    list->model()->rowCount(), double(t.elapsed()), watch.longest_ms());
    }
    picker->hide();
}

// The window closed (the store written whole) and a new one started on the
// same folder: start to the window shown, to all the items restored, and the
// loop's longest stall meanwhile.
void restore(std::unique_ptr<MainForm> old, const QString& dir, int items)
{
    const int count = old->engine().history_count();
    QElapsedTimer closing;
    closing.start();
    old.reset(); // writes what is still waiting
    // A new process starts with an empty heap, not one holding the million
    // items just freed, whose trim would stall the new window's allocations.
    ::malloc_trim(0);
    std::printf("window closed, its store written, in %lld ms\n", closing.elapsed());
    QFile ini(dir + "/Vellichorandium.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Settings]\nKeep_History=1\nMax_Hist=" + QByteArray::number(items + 2000) + "\n");
    ini.close();
    const double rss_before = rss_mib();
    bench::ThreadCpu cpu;
    QElapsedTimer t;
    t.start();
    MainForm form(portable_paths(dir.toStdString()));
    form.set_quit_on_close(false);
    form.FormCreate();
    const double shown = double(t.nsecsElapsed()) / 1e6;
    LoopWatch watch;
    // Sleeps between events: a busy wait here would take a core from the store's thread.
    double first = 0;
    int first_count = 0;
    std::optional<LoopWatch> after_first; // the restore's own stalls, apart from the start's
    while (form.engine().history_count() < count && t.elapsed() < 120000) {
        QTest::qWait(1);
        if (!first_count && form.engine().history_count() > 1 && (first_count = form.engine().history_count())) {
            first = double(t.nsecsElapsed()) / 1e6;
            after_first.emplace();
        }
    }
    const double all = double(t.nsecsElapsed()) / 1e6;
    const double stall = watch.longest_ms();
    const std::string threads = cpu.since(10);
    std::printf("restore of %d items at start: window shown after %.1f ms, the first %d items in it after %.0f ms, "
                "all %d after %.0f ms; longest loop stall %.1f ms (ending %.0f ms after the window was shown), "
                "%.1f ms from the first items on; resident %.0f MiB (%.0f MiB more)\n",
                count, shown, first_count, first, form.engine().history_count(), all, stall, watch.longest_end_ms(),
                after_first ? after_first->longest_ms() : 0.0, rss_mib(), rss_mib() - rss_before);
    std::printf("restore: processor time until all were in: %s\n", threads.c_str());
}

// The items written to a dump file as the program writes one, then read back
// through the form's Import: the dump worker reads and decodes the file and
// makes the history's chunks and index, then the lists are replaced. Time to
// all items in the window, the loop's longest stall, processor time per thread.
void import(MainForm& form, entry_list items, const QString& dir)
{
    const int count = int(items.size());
    const std::string path = (dir + "/million.Vellichorandium").toStdString();
    QElapsedTimer w;
    w.start();
    std::string why;
    if (!save_dump(path, items, {}, {}, &why)) {
        std::printf("the dump could not be written: %s\n", why.c_str());
        return;
    }
    std::printf("dump of %d items written in %lld ms (%.0f MiB)\n", count, w.elapsed(),
                double(QFileInfo(QString::fromStdString(path)).size()) / 1048576.0);
    items.clear();
    ::malloc_trim(0); // the import's items get pages of their own, as in a new process
    QTest::qWait(300);
    bench::ThreadCpu cpu;
    LoopWatch watch;
    QElapsedTimer t;
    t.start();
    form.import_dump(path);
    while (form.engine().history_count() < count && t.elapsed() < 120000)
        QTest::qWait(1);
    const double all = double(t.nsecsElapsed()) / 1e6;
    const double stall = watch.longest_ms();
    const std::string threads = cpu.since(10);
    QTest::qWait(300);
    std::printf("import of %d items: all in the window after %.0f ms; longest loop stall %.1f ms, ending %.0f ms after "
                "the Import (%.1f ms with the 300 ms after)\nimport: processor time until all were in: %s\n",
                form.engine().history_count(), all, stall, watch.longest_end_ms(), watch.longest_ms(), threads.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool restore_only = argc > 2 && std::string_view(argv[2]) == "restore";
    const bool import_only = argc > 2 && std::string_view(argv[2]) == "import";
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    if (import_only) {
        // No store: its write of the imported lists would follow the import.
        QFile ini(dir.path() + "/Vellichorandium.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\nKeep_History=0\nMax_Hist=" + QByteArray::number(items + 1000) + "\n");
    }
    auto first_form = std::make_unique<MainForm>(portable_paths(dir.path().toStdString()));
    MainForm& form = *first_form;
    form.set_quit_on_close(false);
    form.FormCreate();
    form.engine().limits().max_hist = items + 1000;
    QTest::qWait(300);

    Figures empty;
    if (!import_only) {
        empty = latency(form, "empty");
        std::printf("empty history: latency median %.1f ms, max %.1f ms, longest loop stall %.1f ms (xclip's start: "
                    "up to %.1f ms)\n",
                    empty.median, empty.max, empty.stall, empty.start);
    }

    // N items of about 800 bytes of text, every one different.
    QElapsedTimer build;
    build.start();
    const double rss_before = rss_mib();
    entry_list history;
    history.reserve(size_t(items));
    std::u16string text(400, u'x');
    for (int i = 0; i < items; ++i) {
        const std::u16string label = QString::number(i).toStdU16String() + u" ";
        std::copy(label.begin(), label.end(), text.begin());
        history.push_back(bench::make_item(text));
    }
    const double built_ms = double(build.elapsed());
    if (import_only) {
        std::printf("%d items built in %.0f ms\n", items, built_ms);
        import(form, std::move(history), dir.path());
        return 0;
    }
    // The history's chunks and repeat index are made on the dump worker as an
    // import reads the file.
    QElapsedTimer indexing;
    indexing.start();
    SharedItems chunks(std::move(history));
    RepeatIndex index;
    index.rebuild(chunks);
    const double index_ms = double(indexing.elapsed());
    double replace_cpu = 0;
    double replace_stall = stall_of([&] {
        const double cpu = thread_cpu_ms();
        form.engine().replace_lists(std::move(chunks), {}, std::move(index));
        QCoreApplication::processEvents(); // the views' repaint
        replace_cpu = thread_cpu_ms() - cpu;
    });
    std::printf(
        "%d items built in %.0f ms, chunked and indexed in %.0f ms (worker); put in the lists with a loop stall of "
        "%.0f ms (GUI thread %.1f ms); resident %.0f MiB (%.0f MiB more than before, text blocks %.0f MiB)\n",
        items, built_ms, index_ms, replace_stall, replace_cpu, rss_mib(), rss_mib() - rss_before,
        double(items) * 802.0 / 1048576.0);
    QTest::qWait(300);
    // The store writes the new lists on its worker; the captures below are
    // timed once it is done, apart from its load.
    if (HistoryKeeper* keeper = form.history_keeper()) {
        QElapsedTimer t;
        t.start();
        keeper->wait_idle();
        std::printf("the store had the lists written %.0f ms later\n", double(t.elapsed()) + 300);
    }

    if (!restore_only)
        run_at_full(form, empty);
    restore(std::move(first_form), dir.path(), items);
    return 0;
}
