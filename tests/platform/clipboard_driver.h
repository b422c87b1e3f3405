#pragma once
// What every back end's driver for the shared clipboard cases does the same
// way: it owns the back end, polls it as the engine does, writes through it
// and keeps the other programs it started. The cases reach the back end only
// through a driver, so a change of the clipboard port changes the drivers,
// not the cases.

#include "clipboard_poll.h"
#include "platform/clipboard_formats.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vell::test {

// The blocks this program puts on the clipboard, as one item offers them.
struct clip_blocks {
    std::optional<std::string> txt = {}, htm = {}, rtf = {};
};

// Derived (the back end's driver) says when a change made after the change
// counted `before` has been seen: bool changed_since(uint64_t before).
template <class Board, class Derived>
class SnapshotDriver {
public:
    Board& board() { return cb_; }

    // Polls as the engine does until the newest contents are shown (every copy
    // read is shown in its turn); the blocks of those newest contents.
    poll_result poll()
    {
        poll_result r;
        for (int i = 0; i < 64; ++i) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !cb_.reading(); }, 10000));
            r = poll_once(cb_, seen_);
            if (!cb_.behind())
                break;
            const uint64_t seen = cb_.snapshots();
            EXPECT_TRUE(QTest::qWaitFor([&] { return cb_.snapshots() != seen || !cb_.behind(); }, 10000));
        }
        return r;
    }

    // Snapshots taken over so far: read, or a read that timed out.
    uint64_t snapshots() const { return cb_.snapshots(); }

    // Waits for a snapshot of the newest contents after the `after`th one;
    // older snapshots still queued are seen as a poll would.
    bool wait_for_snapshot(uint64_t after, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                if (cb_.reading())
                    return false;
                if (!cb_.behind())
                    return cb_.snapshots() > after;
                cb_.contents(); // seen: the next one queued is shown
                return false;
            },
            ms);
    }

    // The formats of the contents shown, by kind ("html", "rtf", "text"),
    // sorted and each once; formats of no kind are left out, and a secret's
    // formats are not listed.
    std::vector<std::string> listed()
    {
        std::vector<std::string> kinds;
        const std::shared_ptr<ClipboardSnapshot> contents = cb_.contents();
        EXPECT_TRUE(contents && contents->result != ClipboardSnapshot::outcome::timed_out);
        if (!contents || contents->secret)
            return kinds;
        for (const std::string& name : contents->formats) {
            switch (kind_of(name)) {
            case clip_kind::htm: kinds.push_back("html"); break;
            case clip_kind::rtf: kinds.push_back("rtf"); break;
            case clip_kind::txt: kinds.push_back("text"); break;
            case clip_kind::none: break;
            }
        }
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        return kinds;
    }

    // False while the contents shown cannot be read: their owner did not answer.
    bool readable()
    {
        const std::shared_ptr<ClipboardSnapshot> contents = cb_.contents();
        return contents && contents->result != ClipboardSnapshot::outcome::timed_out;
    }

    // True when the last poll stored the contents shown now: the change number
    // it recorded is theirs, so the next poll sees no change.
    bool seen_shown() const { return seen_ != 0 && seen_ == cb_.shown_generation(); }

    bool owner_unresponsive() const { return cb_.owner_unresponsive(); }

    // Makes this program the owner of these blocks, as Take puts an item.
    void write(const clip_blocks& b)
    {
        std::vector<OfferedBlock> blocks;
        if (b.htm)
            blocks.push_back({BlockKind::htm, *b.htm});
        if (b.rtf)
            blocks.push_back({BlockKind::rtf, *b.rtf});
        if (b.txt)
            blocks.push_back({BlockKind::txt, *b.txt});
        ASSERT_TRUE(cb_.offer(blocks));
    }

    void set_size_limit(int64_t bytes) { cb_.set_size_limit(bytes); }
    void set_retry_delay(std::chrono::milliseconds delay) { cb_.set_retry_delay(delay); }
    void set_timeout(std::chrono::milliseconds timeout) { cb_.set_timeout(timeout); }

    // True once an owner started here has ended (one that lost the clipboard
    // to a newer copy ends by itself).
    static bool ended(QProcess* owner)
    {
        return QTest::qWaitFor([&] { return owner->state() == QProcess::NotRunning; }, 10000);
    }

    // Everything an owner started here printed so far.
    QString output_of(QProcess* owner)
    {
        QString& out = output_[owner];
        out += QString::fromUtf8(owner->readAllStandardOutput());
        return out;
    }

    // The transfers an owner of ours was asked for: its "served TYPE" lines, sorted.
    QStringList served(QProcess* owner)
    {
        QStringList s = output_of(owner).split('\n', Qt::SkipEmptyParts);
        s.removeAll("ready");
        s.sort();
        return s;
    }

    // Starts another program, with `input` (when not null) on its standard
    // input; with `wait`, returns once this side has seen the change it made.
    QProcess* start(const QString& program, const QStringList& args, const QByteArray& input, bool wait)
    {
        const uint64_t before = cb_.generation();
        owners_.push_back(std::make_unique<QProcess>());
        QProcess* p = owners_.back().get();
        if (!input.isNull()) {
            // From a file: large inputs through QProcess's pipe are slow.
            const QString path = dir_.filePath(QString("input%1").arg(++files_));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(input) == input.size());
            f.close();
            p->setStandardInputFile(path);
        }
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000)) << program.toStdString();
        if (wait) {
            EXPECT_TRUE(static_cast<Derived&>(*this).changed_since(before))
                << "no change seen after " << program.toStdString() << " " << args.join(' ').toStdString();
        }
        return p;
    }

    // Ends every owner started here; SIGKILL also ends a stopped owner.
    void end_owners()
    {
        for (auto& p : owners_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

protected:
    Board cb_;
    uint64_t seen_ = 0; // the change number of the contents the last poll stored

private:
    QTemporaryDir dir_;
    int files_ = 0;
    std::vector<std::unique_ptr<QProcess>> owners_;
    std::map<QProcess*, QString> output_;
};

} // namespace vell::test
