#pragma once
// The X11 back end for the shared clipboard cases, on a private X server:
// xclip copies and pastes, clip_offer (a small Qt program of ours) offers
// several formats at once, bad_owner never answers.

#include "platform/x11_clipboard.h"

#include "clipboard_driver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vell::test {

class X11Driver : public SnapshotDriver<X11Clipboard, X11Driver> {
public:
    static constexpr const char* name = "X11";
    // The name other programs ask for UTF-8 text by.
    static constexpr const char* utf8_type = "UTF8_STRING";

    // Whatever the clipboard held at start has been read.
    bool ready()
    {
        return QTest::qWaitFor([&] { return cb_.snapshots() > 0 && !cb_.reading(); }, 10000);
    }

    // Takes the clipboard first, so that the owners' ends are no news to the
    // next case, then ends them.
    void finish()
    {
        const uint64_t before = cb_.generation();
        QGuiApplication::clipboard()->setMimeData(new QMimeData, QClipboard::Clipboard);
        // Its report is queued: let it arrive here, not in the next case.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cb_.generation() > before && !cb_.reading(); }, 5000));
        end_owners();
    }

    // A change after the one counted `before` has been seen and read.
    bool changed_since(uint64_t before)
    {
        return QTest::qWaitFor([&] { return cb_.generation() > before && !cb_.reading(); }, 10000);
    }

    // Another program copies this UTF-8 text.
    QProcess* copy_text(const QByteArray& utf8)
    {
        return start("xclip", {"-selection", "clipboard", "-quiet"}, utf8, true);
    }

    // Another program offers these bytes as this one type alone.
    QProcess* offer_alone(const QString& type, const QByteArray& bytes)
    {
        return start("xclip", {"-selection", "clipboard", "-quiet", "-t", type}, bytes, true);
    }

    // One program offers these types and values at once.
    QProcess* offer(const QStringList& types_and_values) { return start(VELL_CLIP_OFFER, types_and_values, {}, true); }

    // An owner that answers nothing; returns at once.
    QProcess* offer_stalled() { return start(VELL_BAD_OWNER, {"never"}, {}, false); }

    // An owner that sends text without end (200 MiB in 1 MiB pieces); returns at once.
    QProcess* offer_endless() { return start(VELL_BAD_OWNER, {"flood", QString::number(200 << 20)}, {}, false); }

    // The questions put to owners so far.
    int asked(QProcess*) const { return cb_.requests(); }

    // What another program reads now. The event loop runs meanwhile, since
    // the owner may be this program.
    QByteArray paste(const QString& type)
    {
        QProcess p;
        p.start("xclip", {"-o", "-selection", "clipboard", "-t", type});
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
        return p.readAllStandardOutput();
    }

    QStringList paste_types() { return QString::fromUtf8(paste("TARGETS")).split('\n', Qt::SkipEmptyParts); }
};

using ContractDrivers = ::testing::Types<X11Driver>;

} // namespace vell::test
