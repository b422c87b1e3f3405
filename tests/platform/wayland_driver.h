#pragma once
// The Wayland back end for the shared clipboard cases, next to a private
// headless sway: wl-copy and wl-paste copy and paste, wl_offer (a small
// data-control owner of ours) offers several formats at once or never writes.

#include "platform/wayland_clipboard.h"

#include "clipboard_driver.h"

namespace vell::test {

class WaylandDriver : public SnapshotDriver<WaylandClipboard, WaylandDriver> {
public:
    static constexpr const char* name = "Wayland";
    // The name other programs ask for UTF-8 text by.
    static constexpr const char* utf8_type = "text/plain;charset=utf-8";

    // The first selection event, sent when the device is made, has been read.
    bool ready()
    {
        return QTest::qWaitFor([&] { return cb_.generation() > 0 && !cb_.reading(); }, 10000);
    }

    // The owners' ends are no news to the next case.
    void finish()
    {
        end_owners();
        changed_since(cb_.generation(), 300);
    }

    // Waits until a change after `before` has been read and is shown to the
    // poll (newer ones may still wait their turn); contents of `before` or
    // older still shown are seen first, as a poll would.
    bool changed_since(uint64_t before, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                if (cb_.generation() <= before || cb_.reading())
                    return false;
                if (cb_.shown_generation() > before)
                    return true;
                cb_.contents(); // seen: the next one queued is shown
                return false;
            },
            ms);
    }

    // Another program copies this UTF-8 text; wl-copy in the foreground, so that it can be ended.
    QProcess* copy_text(const QByteArray& utf8) { return start("wl-copy", {"--foreground"}, utf8, true); }

    // Another program offers these bytes (UTF-8) as this one type alone.
    QProcess* offer_alone(const QString& type, const QByteArray& bytes)
    {
        return offer({type, QString::fromUtf8(bytes)});
    }

    // One program offers these types and values at once.
    QProcess* offer(const QStringList& types_and_values) { return start(VELL_WL_OFFER, types_and_values, {}, true); }

    // An owner that takes every transfer and never writes; returns at once.
    QProcess* offer_stalled() { return start(VELL_WL_OFFER, {"--stall", "text/plain", "never"}, {}, false); }

    // An owner that writes its text again and again until the reader goes
    // away (and offers a small HTML beside it); returns at once.
    QProcess* offer_endless()
    {
        return start(VELL_WL_OFFER, {"--endless", "text/plain", "x", "text/html", "<b>kept</b>"}, {}, false);
    }

    // The transfers asked of that owner so far.
    int asked(QProcess* owner) { return output_of(owner).count("served "); }

    // What another program reads now.
    QByteArray paste(const QString& type)
    {
        QProcess p;
        p.start("wl-paste", {"--no-newline", "--type", type});
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.readAllStandardOutput();
    }

    QStringList paste_types()
    {
        QProcess p;
        p.start("wl-paste", {"--list-types"});
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
};

using ContractDrivers = ::testing::Types<WaylandDriver>;

} // namespace vell::test
