// The history store's cost, with the real window and xclip as the other
// program: capture latency with the store on and off (same run, alternated),
// the start with 2,048 stored items against an empty store, the restore of
// 100,000 items with the event loop's longest stall, and how much 1,000
// captures grow the database against their dump layout.
//   scripts/with-xvfb.sh -- build/bench/bench_store
#include "app/history_keeper.h"
#include "stored_items.h"
#include "app/main_form.h"
#include "dump/dump_io.h"
#include "store/history_db.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using namespace vell;

namespace {

// The longest gap between the ticks of a 5 ms timer.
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

void copy_async(QProcess& p, const QByteArray& data)
{
    p.start("xclip", {"-selection", "clipboard", "-i"});
    p.waitForStarted();
    p.write(data);
    p.closeWriteChannel();
}

bool wait_for(const std::function<bool()>& done, int ms)
{
    QElapsedTimer w;
    w.start();
    while (!done()) {
        if (w.elapsed() > ms)
            return false;
        QTest::qWait(1); // sleeps between events: the store's thread needs the core
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


void fill_store(const std::string& dir, int n)
{
    HistoryDb db;
    db.open(dir + "/history.sqlite3", {}, false);
    StoreChange all{StoreChange::Kind::replace};
    for (int i = 0; i < n; ++i)
        all.history.push_back(bench::stored_text_item(i));
    std::string why;
    if (!db.apply({all}, &why))
        std::printf("filling the store failed: %s\n", why.c_str());
}

// A form in dir; boxes that start-up may show are dismissed.
std::unique_ptr<MainForm> make_form(const QString& dir)
{
    auto form = std::make_unique<MainForm>(portable_paths(dir.toStdString()));
    form->set_quit_on_close(false);
    return form;
}

void write_keep_history(const QString& dir, bool on)
{
    QFile ini(dir + "/Vellichorandium.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(on ? "[Settings]\nKeep_History=1\n" : "[Settings]\nKeep_History=0\n");
}

// 40 copies one after another: median copy-to-history latency and the loop's
// longest stall meanwhile.
std::pair<double, double> latency(bool store)
{
    QTemporaryDir dir;
    write_keep_history(dir.path(), store);
    auto form = make_form(dir.path());
    form->FormCreate();
    QTest::qWait(300);
    std::vector<double> lat;
    LoopWatch watch;
    for (int i = 0; i < 40; ++i) {
        const int n = form->engine().history_count();
        QProcess p;
        QElapsedTimer t;
        t.start();
        copy_async(p, QByteArray(store ? "on " : "off ") + QByteArray::number(i) + " latency item");
        if (!wait_for([&] { return form->engine().history_count() > n; }, 5000))
            std::printf("copy %d not captured\n", i);
        lat.push_back(double(t.nsecsElapsed()) / 1e6);
        p.waitForFinished(1000);
        QTest::qWait(20);
    }
    const double stall = watch.longest_ms();
    form.reset();
    return {median(lat), stall};
}

// Start to the first capture (the clipboard's contents at start), and to the
// stored items shown too: ms.
std::pair<double, double> start_to_capture(int stored)
{
    QTemporaryDir dir;
    if (stored)
        fill_store(dir.path().toStdString(), stored);
    QElapsedTimer t;
    t.start();
    auto form = make_form(dir.path());
    form->FormCreate();
    wait_for(
        [&] {
            const auto& h = form->engine().history();
            return !h.empty() && caption_of(*h.back()).find("on the clipboard") != std::string::npos;
        },
        10000);
    const double captured = double(t.nsecsElapsed()) / 1e6;
    wait_for([&] { return !form->history_keeper()->restoring(); }, 10000);
    const double all = double(t.nsecsElapsed()) / 1e6;
    form.reset();
    return {captured, all};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    dismiss.start(30);

    const bool restore_only = qEnvironmentVariableIsSet("BENCH_RESTORE_ONLY");
    if (!restore_only) {
        // Growth: 1,000 captures, each its own transaction as the worker writes
        // them when copies come more than 100 ms apart.
        {
            QTemporaryDir dir;
            const std::string path = dir.path().toStdString() + "/history.sqlite3";
            HistoryDb db;
            db.open(path, {}, false);
            db.close();
            const auto empty = std::filesystem::file_size(path);
            db.open(path, {}, false);
            size_t dump_bytes = 0;
            std::string why;
            for (int i = 0; i < 1000; ++i) {
                entry_ptr e = bench::stored_text_item(i);
                StringSink sink;
                write_entry(sink, *e);
                dump_bytes += sink.bytes().size();
                StoreChange c{StoreChange::Kind::append, ListId::history};
                c.item = e;
                if (!db.apply({c}, &why))
                    std::printf("write failed: %s\n", why.c_str());
            }
            db.close(); // checkpointed into the database file
            const auto full = std::filesystem::file_size(path);
            std::printf("1,000 captures: store grew %zu bytes for %zu bytes of dump layout: %.2fx\n",
                        size_t(full - empty), dump_bytes, double(full - empty) / double(dump_bytes));
        }

        // Capture latency, store on and off alternated.
        std::vector<double> on, off, stalls;
        for (int round = 0; round < 2; ++round) {
            auto [m_on, s_on] = latency(true);
            auto [m_off, s_off] = latency(false);
            on.push_back(m_on);
            off.push_back(m_off);
            stalls.push_back(s_on);
            std::printf("latency median: store on %.1f ms, off %.1f ms; longest loop stall with the store %.1f ms\n",
                        m_on, m_off, s_on);
        }
        std::printf("latency on/off: %.2f\n", median(on) / median(off));

        // Start: 2,048 stored items against none, alternated, median of 5 each.
        QProcess holder;
        copy_async(holder, "on the clipboard at start");
        holder.waitForFinished(2000);
        QTest::qWait(300);
        std::vector<double> empty_ms, full_ms, empty_all, full_all;
        for (int i = 0; i < 5; ++i) {
            auto [e, ea] = start_to_capture(0);
            auto [f, fa] = start_to_capture(2048);
            empty_ms.push_back(e);
            full_ms.push_back(f);
            empty_all.push_back(ea);
            full_all.push_back(fa);
        }
        std::printf("start to first capture: empty store %.1f ms, 2,048 items %.1f ms: %.2fx\n", median(empty_ms),
                    median(full_ms), median(full_ms) / median(empty_ms));
        std::printf("start to the stored items shown too: empty store %.1f ms, 2,048 items %.1f ms\n",
                    median(empty_all), median(full_all));
    }
    // Restore of 100,000 items: start to all shown, and the longest stall.
    {
        QTemporaryDir dir;
        QElapsedTimer fill;
        fill.start();
        fill_store(dir.path().toStdString(), 100000);
        std::printf("(filling 100,000 items took %lld ms)\n", fill.elapsed());
        {
            // The worker's part alone: open, check and read the store.
            QElapsedTimer r;
            r.start();
            HistoryDb db;
            StoreOpenResult got = db.open(dir.path().toStdString() + "/history.sqlite3", {});
            std::printf("store open, check and read of %zu items on the worker: %lld ms\n", got.lists.history.size(),
                        r.elapsed());
            // The window's part alone: the lists into the list boxes.
            QTemporaryDir other;
            write_keep_history(other.path(), false);
            auto form = make_form(other.path());
            form->FormCreate();
            r.start();
            auto old = form->engine().replace_lists(std::move(got.lists.history), {});
            std::printf("100,000 items into the window's lists: %lld ms\n", r.elapsed());
            r.start();
            old = form->engine().replace_lists({}, {});
            form.reset();
            std::printf("(and freed: %lld ms)\n", r.elapsed());
        }
        write_keep_history(dir.path(), true);
        QFile ini(dir.path() + "/Vellichorandium.ini");
        ini.open(QIODevice::Append);
        ini.write("Max_Hist=200000\n");
        ini.close();
        auto form = make_form(dir.path());
        QElapsedTimer t;
        t.start();
        form->FormCreate();
        const double shown_ms = double(t.nsecsElapsed()) / 1e6;
        LoopWatch watch;
        wait_for([&] { return form->engine().history_count() >= 100000; }, 30000);
        const double restored_ms = double(t.nsecsElapsed()) / 1e6;
        std::printf("restore of 100,000 items: window up after %.1f ms, all items in %.1f ms, longest loop "
                    "stall meanwhile %.1f ms\n",
                    shown_ms, restored_ms, watch.longest_ms());
        form.reset();
    }
    return 0;
}
