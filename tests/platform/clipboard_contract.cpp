// What every clipboard back end must do alike, against the real other
// programs of its desktop. Built once per back end (VELL_CONTRACT_DRIVER
// names its driver's header), so that each runs under its own display server;
// the driver owns the back end and plays the other programs.

#include "core/html_format.h"

#include "loop_watch.h"

#include VELL_CONTRACT_DRIVER

#include <gtest/gtest.h>

#include <QObject>

using namespace vell;
using namespace vell::test;

namespace {

template <class Driver>
class ClipboardContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.ready()); }
    void TearDown() override { d.finish(); }

    Driver d;
};

struct DriverName {
    template <class Driver>
    static std::string GetName(int)
    {
        return Driver::name;
    }
};

TYPED_TEST_SUITE(ClipboardContract, ContractDrivers, DriverName);

TYPED_TEST(ClipboardContract, SecretContentsAreNeverRead)
{
    auto& d = this->d;
    QProcess* owner =
        d.offer({"text/plain", "hunter2", "text/html", "<b>hunter2</b>", "x-kde-passwordManagerHint", "secret"});
    poll_result r = d.poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.txt);
    EXPECT_FALSE(r.htm);
    EXPECT_FALSE(r.rtf);
    EXPECT_EQ(d.listed(), std::vector<std::string>{});

    d.copy_text("next");
    ASSERT_TRUE(d.ended(owner));
    EXPECT_EQ(d.served(owner), QStringList({"served x-kde-passwordManagerHint"}));

    // Any other hint leaves the contents readable.
    d.offer({"text/plain", "visible", "x-kde-passwordManagerHint", "public"});
    EXPECT_EQ(d.poll().txt, wide_block("visible"));
}

// Each kept format offered alone, under each of its names: text as UTF-16
// with a zero unit, HTML as an HTML Format block, RTF as it came.
TYPED_TEST(ClipboardContract, EachFormatOfferedAloneIsCaptured)
{
    auto& d = this->d;
    const QByteArray text = "Gr\xC3\xBC\xC3\x9F"
                            "e \xF0\x9D\x84\x9E \xE2\x82\xAC\nline two\n";
    const QByteArray markup = "<p lang=de>Gr\xC3\xBC\xC3\x9F"
                              "e</p>\r\n<b>x</b>";
    const QByteArray rich = "{\\rtf1\\ansi {\\b bold} \\'fc}\n";
    struct Case {
        QString type; // empty: copied as text the way the desktop's own tool does
        QByteArray value;
        std::optional<std::string> txt, htm, rtf;
    } cases[] = {
        {{}, text, wide_block(QString::fromUtf8(text)), {}, {}},
        {"text/html", markup, {}, with_zero(make_html_format(bytes_of(markup))), {}},
        {"text/rtf", rich, {}, {}, with_zero(bytes_of(rich))},
        {"application/rtf", rich, {}, {}, with_zero(bytes_of(rich))},
        {"text/richtext", rich, {}, {}, with_zero(bytes_of(rich))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.isEmpty() ? std::string("copied text") : c.type.toStdString());
        if (c.type.isEmpty())
            d.copy_text(c.value);
        else
            d.offer_alone(c.type, c.value);
        poll_result r = d.poll();
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.txt, c.txt);
        EXPECT_EQ(r.htm, c.htm);
        EXPECT_EQ(r.rtf, c.rtf);
        // Unchanged: the next poll sees no change.
        EXPECT_TRUE(d.seen_shown());
        EXPECT_FALSE(d.poll().changed);
    }
}

TYPED_TEST(ClipboardContract, SixteenMiBText)
{
    auto& d = this->d;
    const QByteArray line = "0123456789 abcdefghijklmnopqrstuvwxyz \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC\n";
    QByteArray big;
    big.reserve(16 * 1024 * 1024 + line.size());
    while (big.size() < 16 * 1024 * 1024)
        big += line;
    d.set_size_limit(int64_t(32) << 20);
    d.copy_text(big);
    poll_result r = d.poll();
    ASSERT_TRUE(r.opened);
    ASSERT_TRUE(r.txt);
    const std::string expected = wide_block(QString::fromUtf8(big));
    EXPECT_EQ(r.txt->size(), expected.size());
    EXPECT_TRUE(*r.txt == expected);
}

// Only the formats kept are asked for, each once, however often the poll looks.
TYPED_TEST(ClipboardContract, SeveralFormatsAtOnceAreEachReadOnce)
{
    auto& d = this->d;
    QProcess* owner = d.offer({"text/html", "<i>h</i>", "text/rtf", "{\\rtf1 r}", "text/plain", "plain", "image/png",
                               "not really a picture"});
    poll_result r = d.poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.htm, with_zero(make_html_format("<i>h</i>")));
    EXPECT_EQ(r.rtf, with_zero("{\\rtf1 r}"));
    EXPECT_EQ(r.txt, wide_block("plain"));
    EXPECT_EQ(d.listed(), (std::vector<std::string>{"html", "rtf", "text"}));
    r = d.poll();
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(d.listed(), (std::vector<std::string>{"html", "rtf", "text"}));

    // Copy something else so the owner leaves, then look at what it served.
    d.copy_text("next");
    ASSERT_TRUE(d.ended(owner));
    EXPECT_EQ(d.served(owner), QStringList({"served text/html", "served text/plain", "served text/rtf"}));
}

// An owner that never answers: the read ends at the deadline without keeping
// the window's thread waiting, the contents cannot be opened, and they are
// asked for once more after the retry delay, then no more until a new copy.
TYPED_TEST(ClipboardContract, OwnerThatNeverAnswersIsTriedOnceMoreThenLeftAlone)
{
    auto& d = this->d;
    d.set_timeout(std::chrono::milliseconds(700));
    d.set_retry_delay(std::chrono::milliseconds(300));
    LoopWatch watch;
    uint64_t seen = d.snapshots();
    QProcess* owner = d.offer_stalled();
    ASSERT_TRUE(d.wait_for_snapshot(seen));
    EXPECT_TRUE(d.owner_unresponsive());
    EXPECT_FALSE(d.readable()) << "contents that timed out cannot be opened";
    EXPECT_FALSE(d.seen_shown());

    seen = d.snapshots();
    const int asked = d.asked(owner);
    ASSERT_TRUE(d.wait_for_snapshot(seen));
    EXPECT_TRUE(d.owner_unresponsive());
    EXPECT_EQ(d.asked(owner), asked + 1);
    QTest::qWait(1000);
    EXPECT_EQ(d.asked(owner), asked + 1);
    EXPECT_EQ(d.snapshots(), seen + 1);
    EXPECT_LT(watch.longest(), stall_bound_ms);

    d.set_timeout(std::chrono::seconds(10));
    d.copy_text("after the stuck one");
    poll_result r = d.poll(); // the stuck contents first, then the new copy
    EXPECT_FALSE(d.owner_unresponsive());
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.txt, wide_block("after the stuck one"));
}

// An owner that sends without end: the text is abandoned at the size limit
// and absent, the owner counts as answering, and the window's thread never waits.
TYPED_TEST(ClipboardContract, EndlessOwnerIsCutAtTheSizeLimit)
{
    auto& d = this->d;
    d.set_size_limit(int64_t(1) << 20);
    LoopWatch watch;
    const uint64_t seen = d.snapshots();
    d.offer_endless();
    ASSERT_TRUE(d.wait_for_snapshot(seen));
    EXPECT_FALSE(d.owner_unresponsive());
    poll_result r = d.poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.txt) << "a text past the limit is absent";
    EXPECT_LT(watch.longest(), stall_bound_ms);

    d.copy_text("small again");
    EXPECT_EQ(d.poll().txt, wide_block("small again"));
}

// What this program puts is served to other programs byte for byte, and comes
// back through the next poll as a change with the same blocks (so a written
// item is a repeat).
TYPED_TEST(ClipboardContract, OwnWritesAreServedAndComeBackAsAChange)
{
    auto& d = this->d;
    d.copy_text("before");
    ASSERT_TRUE(d.poll().changed);
    ASSERT_TRUE(d.seen_shown());

    const std::string fragment = "<p style=\"color:red\">Gr\xC3\xBC\xC3\x9F"
                                 "e</p>\r\n<b>x</b> &amp; <i>kursiv</i>";
    const std::string rich = "{\\rtf1\\ansi {\\b bold} r\\'fc}\r\n";
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                           "e \xF0\x9D\x84\x9E & kursiv \xE2\x82\xAC\nzwei");
    const std::string htm_block = with_zero(make_html_format(fragment));
    QObject guard;
    int signals_seen = 0;
    QObject::connect(&d.board(), &SnapshotClipboard::changed, &guard, [&] { ++signals_seen; });
    d.write({wide_block(text), htm_block, with_zero(rich)});

    // The write is a change (the contents the poll stored are not shown any
    // more); it is announced later, not from inside the write.
    EXPECT_FALSE(d.seen_shown());
    EXPECT_EQ(signals_seen, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return signals_seen > 0; }, 5000));

    EXPECT_EQ(bytes_of(d.paste("text/html")), fragment);
    EXPECT_EQ(bytes_of(d.paste("text/rtf")), rich);
    EXPECT_EQ(bytes_of(d.paste("application/rtf")), rich);
    EXPECT_EQ(d.paste(TypeParam::utf8_type), text.toUtf8());
    const QStringList types = d.paste_types();
    for (const char* t : {"text/html", "text/rtf", "application/rtf", TypeParam::utf8_type})
        EXPECT_TRUE(types.contains(t)) << t << " missing from " << types.join(' ').toStdString();

    poll_result r = d.poll();
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.htm, htm_block);
    EXPECT_EQ(r.rtf, with_zero(rich));
    EXPECT_EQ(r.txt, wide_block(text));
}

} // namespace
