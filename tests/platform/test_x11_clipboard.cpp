// The desktop clipboard against real other programs on a private X server:
// xclip, clip_offer (a small Qt program of ours) where one program must offer
// several formats at once, and bad_owner where an owner must misbehave.

#include "core/html_format.h"

#include "loop_watch.h"
#include "x11_driver.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.ready()); }
    void TearDown() override { d.finish(); }

    // Another program takes the clipboard; returns once this side saw the change.
    QProcess* start_owner(const QString& program, const QStringList& args, bool wait_for_change = true)
    {
        return d.start(program, args, {}, wait_for_change);
    }

    // xclip holding the bytes as the given target (its default, UTF8_STRING, when empty).
    QProcess* copy_with_xclip(const QByteArray& bytes, const QString& target = {},
                              const QString& selection = "clipboard", bool wait_for_change = true)
    {
        QStringList args{"-selection", selection, "-quiet"};
        if (!target.isEmpty())
            args << "-t" << target;
        return d.start("xclip", args, bytes, wait_for_change);
    }

    QByteArray paste_with_xclip(const QString& target) { return d.paste(target); }

    poll_result poll() { return d.poll(); }

    X11Driver d;
    X11Clipboard& cb = d.board();
};

TEST_F(X11ClipboardTest, PlainTextIsReadOnceAsUtf16)
{
    QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                     "e \xF0\x9D\x84\x9E \xE2\x82\xAC\nline two\n");
    struct Case {
        QString target;
        QByteArray offered;
        QString expected;
    } cases[] = {
        {"STRING",
         "Gr\xFC\xDF"
         "e",
         QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                           "e")}, // Latin-1
        {"text/plain;charset=utf-8", text.toUtf8(), text},
    };
    poll_result r;
    for (const Case& c : cases) {
        copy_with_xclip(c.offered, c.target);
        r = poll();
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.txt, wide_block(c.expected)) << c.target.toStdString();
        EXPECT_FALSE(r.htm);
        EXPECT_FALSE(r.rtf);
    }

    // Unchanged: the change number stays and nothing is asked of the owner
    // again, not even when the contents are looked at a second time.
    int requests = cb.requests();
    const uint64_t change = cb.change_count();
    EXPECT_TRUE(d.seen_shown());
    r = poll();
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.changed);
    const std::shared_ptr<ClipboardSnapshot> again = cb.contents();
    ASSERT_TRUE(again);
    EXPECT_EQ(block_of(again->txt), wide_block(text));
    EXPECT_EQ(d.listed(), std::vector<std::string>{"text"});
    EXPECT_EQ(cb.change_count(), change);
    EXPECT_EQ(cb.requests(), requests);
}

TEST_F(X11ClipboardTest, HtmlIsStoredAsAnHtmlFormatBlockInUtf8)
{
    const QByteArray utf8 = "<p lang=de>Gr\xC3\xBC\xC3\x9F"
                            "e</p>\r\n<b>x</b>";
    QString text = QString::fromUtf8(utf8);
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    for (const QByteArray& offered : {le, be}) {
        copy_with_xclip(offered, "text/html");
        poll_result r = poll();
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.htm, with_zero(make_html_format(bytes_of(utf8)))) << offered.toHex().toStdString();
        EXPECT_FALSE(r.txt);
        EXPECT_FALSE(r.rtf);
    }
}

TEST_F(X11ClipboardTest, EachCopyIsOneChangeAndPrimaryIsIgnored)
{
    for (int copy = 0; copy < 2; ++copy) {
        uint64_t before = cb.generation();
        copy_with_xclip("same");
        QTest::qWait(100); // a second report of the same copy would come with the first
        EXPECT_EQ(cb.generation(), before + 1);
        poll_result r = poll();
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.txt, wide_block("same"));
        EXPECT_FALSE(poll().changed);
    }

    // A selection made with the mouse (PRIMARY) is no change of the clipboard.
    QObject guard;
    int selection_changes = 0;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &guard,
                     [&](QClipboard::Mode mode) { selection_changes += mode == QClipboard::Selection; });
    uint64_t before = cb.generation();
    copy_with_xclip("selected", {}, "primary", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection_changes > 0; }, 10000));
    EXPECT_EQ(cb.generation(), before);
    EXPECT_FALSE(poll().changed);
}

TEST_F(X11ClipboardTest, OwnerThatExitsLeavesAnEmptyClipboard)
{
    QProcess* owner = copy_with_xclip("short-lived");
    EXPECT_EQ(poll().txt, wide_block("short-lived"));
    uint64_t before = cb.generation();
    owner->terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cb.generation() > before; }, 10000));
    poll_result r = poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.txt);
    EXPECT_FALSE(r.htm);
    EXPECT_FALSE(r.rtf);
    EXPECT_FALSE(cb.owner_unresponsive());
    EXPECT_FALSE(poll().changed);
}

// Contents this large come in pieces (of just under 1 MiB from xclip): runs of
// 2-, 3- and 4-byte characters are cut between pieces in every place.
TEST_F(X11ClipboardTest, LargeContentsOfEachFormatComeWhole)
{
    auto repeat = [](QByteArray start, const QByteArray& unit) {
        while (start.size() < 3 * 1024 * 1024)
            start += unit;
        return start;
    };
    const QByteArray markup = repeat({}, "<p>G\xC3\xBC \xE2\x82\xAC \xF0\x9D\x84\x9E \\'fc {\\b x}</p>\r\n");
    QByteArray utf16le("\xFF\xFE");
    for (QChar c : QString::fromUtf8(markup))
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    const std::string htm = with_zero(make_html_format(bytes_of(markup)));
    struct Case {
        const char* target;
        QByteArray offered;
        std::string expected;
        std::optional<std::string> poll_result::*field;
    } cases[] = {
        {"text/html", markup, htm, &poll_result::htm},
        {"text/html", utf16le, htm, &poll_result::htm},
        {"text/rtf", markup, with_zero(bytes_of(markup)), &poll_result::rtf},
        {"UTF8_STRING", markup, {}, &poll_result::txt},
        {"UTF8_STRING", repeat({}, "\xF0\x9D\x84\x9E"), {}, &poll_result::txt},
        {"UTF8_STRING", repeat("a", "\xE2\x82\xAC"), {}, &poll_result::txt},
        {"UTF8_STRING", repeat({}, "\xC3\xBC"), {}, &poll_result::txt},
    };
    for (Case& c : cases) {
        if (c.field == &poll_result::txt)
            c.expected = wide_block(QString::fromUtf8(c.offered));
        copy_with_xclip(c.offered, c.target);
        poll_result r = poll();
        ASSERT_TRUE(r.opened) << c.target;
        const std::optional<std::string>& got = r.*c.field;
        ASSERT_TRUE(got) << c.target;
        EXPECT_EQ(got->size(), c.expected.size()) << c.target << " " << c.offered.left(8).toHex().toStdString();
        EXPECT_TRUE(*got == c.expected) << c.target << " " << c.offered.left(8).toHex().toStdString();
        EXPECT_FALSE(cb.owner_unresponsive());
    }
}

TEST_F(X11ClipboardTest, OwnerThatStallsOnTheDataLeavesNothingHalfRead)
{
    cb.set_retry_delay(std::chrono::hours(1));
    for (QStringList mode : {QStringList{"list-only"}, QStringList{"trickle", "1900"}}) {
        LoopWatch watch;
        uint64_t seen = cb.snapshots();
        start_owner(VELL_BAD_OWNER, mode, false);
        // One deadline for the whole contents: a piece every 1.9 s does not keep it going.
        ASSERT_TRUE(d.wait_for_snapshot(seen)) << mode.join(' ').toStdString();
        EXPECT_TRUE(cb.owner_unresponsive());
        EXPECT_FALSE(d.readable());
        EXPECT_LT(watch.longest(), stall_bound_ms);
    }

    // Writing takes the clipboard without asking the stuck owner anything.
    d.write({.txt = wide_block("taken over")});
    EXPECT_EQ(poll().txt, wide_block("taken over"));
    EXPECT_EQ(paste_with_xclip("UTF8_STRING"), "taken over");
}

// A newer copy does not cancel the read under way: it is read beside it,
// and shown once the older read has ended (here by its deadline: nothing of
// it counts, and no red for contents the clipboard no longer holds).
TEST_F(X11ClipboardTest, NewCopyIsReadBesideTheReadUnderWay)
{
    start_owner(VELL_BAD_OWNER, {"trickle", "1900"}, false);
    QTest::qWait(100); // the read of the trickling owner is under way
    ASSERT_TRUE(cb.behind());
    copy_with_xclip("the newer copy", {}, "clipboard", false);
    poll_result r = poll();
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.txt, wide_block("the newer copy"));
    EXPECT_FALSE(cb.owner_unresponsive());
}

// The peak of this process's resident memory since the last reset.
long peak_rss_kib()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

TEST_F(X11ClipboardTest, TransferPastTheLimitIsAbandonedAsItArrives)
{
    cb.set_size_limit(16 << 20);
    {
        QFile reset("/proc/self/clear_refs");
        ASSERT_TRUE(reset.open(QIODevice::WriteOnly));
        reset.write("5"); // resets the peak
    }
    const long before = peak_rss_kib();
    ASSERT_GT(before, 0);
    LoopWatch watch;
    uint64_t seen = cb.snapshots();
    QProcess* owner = start_owner(VELL_BAD_OWNER, {"flood", QString::number(200 << 20)}, false);
    ASSERT_TRUE(d.wait_for_snapshot(seen));
    EXPECT_FALSE(cb.owner_unresponsive());
    poll_result r = poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.txt) << "a text past the limit is absent";
    EXPECT_LT(watch.longest(), stall_bound_ms);
    // The limit's 16 Mi characters as UTF-16 and a piece, far below what
    // the 200 MiB offered would take.
    EXPECT_LT(peak_rss_kib() - before, 100 * 1024);

    // The owner was not asked for the rest: 1 MiB pieces, a few past 16.
    copy_with_xclip("small again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner->state() == QProcess::NotRunning; }, 10000));
    const int pieces = QString::fromUtf8(owner->readAllStandardOutput()).count("piece");
    EXPECT_GT(pieces, 0);
    EXPECT_LT(pieces, 24);
    EXPECT_EQ(poll().txt, wide_block("small again"));
}

TEST_F(X11ClipboardTest, CapturedItemsGoBackAsOffered)
{
    struct Case {
        const char* target;
        QByteArray offered;
    } cases[] = {
        {"text/html", "<html lang=en><body>\r\n<p>Gr\xC3\xBC\xC3\x9F"
                      "e</p>\n</body></html>"},
        {"text/rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Arial;}} \\'e4 text}"},
    };
    for (const Case& c : cases) {
        copy_with_xclip(c.offered, c.target);
        poll_result r = poll();
        std::optional<std::string>& captured = QByteArray(c.target) == "text/html" ? r.htm : r.rtf;
        ASSERT_TRUE(captured) << c.target;
        copy_with_xclip("something else");
        ASSERT_TRUE(poll().changed);
        d.write(QByteArray(c.target) == "text/html" ? clip_blocks{.htm = *captured} : clip_blocks{.rtf = *captured});
        EXPECT_EQ(paste_with_xclip(c.target), c.offered);
    }
}

TEST_F(X11ClipboardTest, HtmlBlockWithoutAValidHeaderGoesOutWhole)
{
    d.write({.htm = with_zero("<b>no header</b>")});
    EXPECT_EQ(paste_with_xclip("text/html"), "<b>no header</b>");
    d.write({.htm = with_zero("Version:0.9\r\nStartFragment:0000000141\r\nEndFragment:0000099999\r\n<b>y</b>")});
    EXPECT_EQ(paste_with_xclip("text/html"),
              "Version:0.9\r\nStartFragment:0000000141\r\nEndFragment:0000099999\r\n<b>y</b>");
}

TEST_F(X11ClipboardTest, EmptyTextIsStillAText)
{
    // What Trim writes for a clipboard without text: one zero unit.
    d.write({.txt = std::string(2, '\0')});
    poll_result r = poll();
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.txt, std::string(2, '\0'));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
