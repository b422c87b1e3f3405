// The Wayland clipboard against a real compositor (a private headless sway,
// scripts/with-sway.sh): wl-copy and wl-paste play the other programs, and
// wl_offer (a small data-control owner of ours) offers several formats at
// once, never writes, or writes forever.

#include "../core/fake_ui.h"
#include "core/html_format.h"
#include "core/unique_fd.h"
#include "platform/clipboard_backend.h"
#include "platform/xcb_util.h"

#include "loop_watch.h"
#include "wayland_driver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

class WaylandClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.ready()); }
    void TearDown() override { d.finish(); }

    bool settle(uint64_t before, int ms = 10000) { return d.changed_since(before, ms); }

    QProcess* start(const QString& program, const QStringList& args, const QByteArray& input = {},
                    bool wait_for_change = true)
    {
        return d.start(program, args, input, wait_for_change);
    }

    // wl-copy in the foreground, so that it can be ended.
    QProcess* wl_copy(const QByteArray& bytes, const QString& type = {}, bool wait_for_change = true)
    {
        QStringList args{"--foreground"};
        if (!type.isEmpty())
            args << "--type" << type;
        return start("wl-copy", args, bytes, wait_for_change);
    }

    QProcess* wl_offer(const QStringList& args, bool wait_for_change = true)
    {
        return start(VELL_WL_OFFER, args, {}, wait_for_change);
    }

    QByteArray wl_paste(const QString& type) { return d.paste(type); }
    QStringList wl_paste_types() { return d.paste_types(); }
    poll_result poll() { return d.poll(); }

    WaylandDriver d;
    WaylandClipboard& cb = d.board();
    QTemporaryDir dir;
};

// Text under its plain name alone, and broken UTF-8 (the formats each
// offered alone are among the shared cases).
TEST_F(WaylandClipboardTest, PlainTextAloneAndBrokenUtf8)
{
    const QByteArray text = "Gr\xC3\xBC\xC3\x9F"
                            "e \xF0\x9D\x84\x9E \xE2\x82\xAC\nline two\n";
    const QByteArray bad = "bad \xFF\xFE utf-8 \xE2\x82";
    struct Case {
        bool by_wl_copy; // else by wl_offer, which offers the one type alone
        QString type;
        QByteArray value;
        std::optional<std::string> txt, htm, rtf;
    } cases[] = {
        {false, "text/plain", text, wide_block(QString::fromUtf8(text)), {}, {}},
        // Broken UTF-8: replacement characters, as the text decoded whole would have them.
        {true, "text/plain;charset=utf-8", bad, wide_block(QString::fromUtf8(bad)), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.by_wl_copy ? "wl-copy " : "wl_offer ") + c.type.toStdString());
        if (c.by_wl_copy)
            wl_copy(c.value, c.type);
        else
            wl_offer({c.type, QString::fromUtf8(c.value)});
        poll_result r = poll();
        ASSERT_TRUE(r.opened);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.txt, c.txt);
        EXPECT_EQ(r.htm, c.htm);
        EXPECT_EQ(r.rtf, c.rtf);
        // Unchanged: the change number the poll recorded is still the one shown.
        EXPECT_TRUE(d.seen_shown());
        EXPECT_FALSE(poll().changed);
    }
}

// A new copy during a stalled read replaces it at once, and the window's
// thread keeps running (an owner that never answers at all, and one that
// writes forever, are among the shared cases).
TEST_F(WaylandClipboardTest, ANewCopyReplacesAStalledRead)
{
    LoopWatch watch;
    cb.set_timeout(std::chrono::milliseconds(60000));
    const uint64_t before = cb.generation();
    wl_offer({"--stall", "text/plain", "never"}, false);
    // The read of the stalled offer is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cb.generation() > before && cb.behind(); }, 10000));
    wl_copy("after the stall");
    const poll_result r = poll();
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.txt, wide_block("after the stall"));
    EXPECT_LT(watch.longest(), stall_bound_ms);
}

// Every source of ours carries our own mark, and offers the text under both
// of its names (serving and reading back are among the shared cases).
TEST_F(WaylandClipboardTest, OurOwnSourceIsMarkedAndNamesTheTextTwice)
{
    const std::string fragment = "<b>fet</b> &amp; <i>kursiv</i>";
    const std::string rich = "{\\rtf1 r\\'fc}";
    const uint64_t before = cb.generation();
    d.write({.txt = wide_block(QString::fromUtf8("fet & kursiv \xE2\x82\xAC")),
             .htm = with_zero(make_html_format(fragment)),
             .rtf = with_zero(rich)});
    ASSERT_TRUE(settle(before));

    QStringList types = wl_paste_types();
    EXPECT_EQ(types.removeIf([](const QString& t) { return t.startsWith("application/x-vellichorandium-source-"); }),
              1);
    types.sort();
    EXPECT_EQ(types,
              QStringList({"application/rtf", "text/html", "text/plain", "text/plain;charset=utf-8", "text/rtf"}));
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), "fet & kursiv \xE2\x82\xAC");
    EXPECT_EQ(wl_paste("text/plain"), "fet & kursiv \xE2\x82\xAC");
}

// A reader that never reads costs only its own transfer.
TEST_F(WaylandClipboardTest, AReaderThatStopsReadingBlocksNothing)
{
    const std::string big(8 << 20, 'z');
    uint64_t before = cb.generation();
    d.write({.txt = wide_block(QString::fromStdString(big))});
    ASSERT_TRUE(settle(before));

    // The stuck reader writes into a FIFO that nobody drains, so it stops
    // reading once the FIFO is full, however fast the machine. (Stopping it
    // with a signal raced with its end: a finished QProcess has pid 0, and
    // kill(0, SIGSTOP) stops the whole test run.)
    const QByteArray fifo = QFile::encodeName(dir.filePath("undrained"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const UniqueFd held(::open(fifo.constData(), O_RDWR | O_CLOEXEC)); // a reader that never reads
    ASSERT_TRUE(held.valid());
    QProcess stuck;
    stuck.setStandardOutputFile(QString::fromLocal8Bit(fifo));
    stuck.start("wl-paste", {"--no-newline"});
    ASSERT_TRUE(stuck.waitForStarted());
    QTest::qWait(200);
    EXPECT_EQ(stuck.state(), QProcess::Running);
    QProcess quitter; // reads a little, then goes away
    quitter.start("sh", {"-c", "wl-paste --no-newline | head -c 10"});
    ASSERT_TRUE(quitter.waitForFinished(10000));
    EXPECT_EQ(quitter.readAllStandardOutput(), "zzzzzzzzzz");
    EXPECT_EQ(wl_paste("text/plain").size(), qsizetype(big.size()));
    stuck.kill();
    stuck.waitForFinished();
}

// The clip logic on the real clipboard: Take, Trim and ALL are read back by
// another program, and what this program puts comes back as a repeat.
class WaylandEngineTest : public WaylandClipboardTest {
protected:
    void poll_engine()
    {
        ASSERT_FALSE(cb.reading());
        engine.poll();
    }
    void put_and_settle(void (ClipEngine::*command)())
    {
        const uint64_t before = cb.generation();
        (engine.*command)();
        ASSERT_TRUE(settle(before));
    }

    FakeUi ui;
    ClipEngine engine{cb, ui};
};

TEST_F(WaylandEngineTest, CaptureRepeatNoneAndSecret)
{
    poll_engine(); // the first poll
    wl_copy("same");
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    const int items = engine.history_count();
    wl_copy("same");
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.history_count(), items);

    engine.limits().keep_clipboard = false;
    QProcess* owner = wl_copy("short-lived");
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::new_item);
    const uint64_t before = cb.generation();
    owner->kill();
    ASSERT_TRUE(settle(before));
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    engine.limits().keep_clipboard = true;

    wl_offer({"text/plain", "hunter2", "x-kde-passwordManagerHint", "secret"});
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    for (const entry_ptr& e : engine.history())
        EXPECT_EQ(e->txt().find(u"hunter2"), std::u16string_view::npos);
}

TEST_F(WaylandEngineTest, TakeTrimAndAllAreReadBackByteForByte)
{
    poll_engine();
    const QByteArray markup = "<p>Gr\xC3\xBC\xC3\x9F"
                              "e <b>fett</b></p>";
    const QByteArray rich = "{\\rtf1\\ansi Gr\\'fc\\'dfe {\\b fett}}";
    wl_offer({"text/html", markup, "text/rtf", rich, "text/plain;charset=utf-8",
              "  Gr\xC3\xBC\xC3\x9F"
              "e fett  "});
    poll_engine();
    wl_copy("second");
    poll_engine();
    ASSERT_GE(engine.history_count(), 2);

    engine.select(false, engine.history_count() - 2);
    put_and_settle(&ClipEngine::take);
    EXPECT_EQ(wl_paste("text/html"), markup);
    EXPECT_EQ(wl_paste("text/rtf"), rich);
    EXPECT_EQ(wl_paste("text/plain"), "  Gr\xC3\xBC\xC3\x9F"
                                      "e fett  ");
    const int items = engine.history_count();
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat) << "Take is read back as a repeat";
    EXPECT_EQ(engine.history_count(), items);

    put_and_settle(&ClipEngine::trim);
    EXPECT_EQ(wl_paste("text/plain"), "Gr\xC3\xBC\xC3\x9F"
                                      "e fett");
    QStringList types = wl_paste_types();
    EXPECT_FALSE(types.contains("text/html"));
    EXPECT_FALSE(types.contains("text/rtf"));
    poll_engine();

    wl_copy("one");
    engine.add_to_paste_list();
    wl_copy("two");
    engine.add_to_paste_list();
    ASSERT_EQ(engine.paste_count(), 2);
    put_and_settle(&ClipEngine::put_all);
    const QByteArray all = wl_paste("text/plain");
    EXPECT_TRUE(all.contains("one") && all.contains("two")) << all.toStdString();
    EXPECT_LT(all.indexOf("one"), all.indexOf("two")) << all.toStdString();
}

// The owner of the selection exits: killed, or wl-copy --paste-once, which
// exits as soon as it has served this program's read, or one that leaves
// before that read has ended. The newest item comes
// back as Take would put it, once; the lists and the selection stay.
TEST_F(WaylandEngineTest, ContentsOfAnOwnerThatExitsAreOfferedAgain)
{
    const QByteArray markup = "<p>Gr\xC3\xBC\xC3\x9F"
                              "e <b>fett</b></p>";
    const QByteArray rich = "{\\rtf1\\ansi Gr\\'fc\\'dfe {\\b fett}}";
    struct Case {
        const char* what;
        QStringList owner; // wl_offer's arguments, or wl-copy's when the first is "wl-copy"
        bool exits_alone;
        std::vector<std::pair<QString, QByteArray>> read_back;
    } cases[] = {
        {"wl-copy, killed",
         {"wl-copy", "--foreground", "killed \xE2\x82\xAC"},
         false,
         {{"text/plain", "killed \xE2\x82\xAC"}, {"text/plain;charset=utf-8", "killed \xE2\x82\xAC"}}},
        {"wl-copy --paste-once",
         {"wl-copy", "--foreground", "--paste-once", "served once"},
         true,
         {{"text/plain", "served once"}}},
        // The emptiness comes while this program is still reading.
        {"an owner that leaves during its transfer",
         {"--leave", "text/plain", "left during the read"},
         true,
         {{"text/plain", "left during the read"}}},
        {"all three formats, owner killed",
         {"text/html", markup, "text/rtf", rich, "text/plain;charset=utf-8",
          "Gr\xC3\xBC\xC3\x9F"
          "e fett"},
         false,
         {{"text/html", markup},
          {"text/rtf", rich},
          {"text/plain", "Gr\xC3\xBC\xC3\x9F"
                         "e fett"}}},
    };
    poll_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess* owner = c.owner.front() == "wl-copy" ? start("wl-copy", c.owner.mid(1)) : wl_offer(c.owner);
        poll_engine();
        ASSERT_EQ(ui.last_flash(), Outcome::new_item);
        const int items = engine.history_count();
        const int selected = ui.list.selected();
        engine.select(false, 0); // the user looks at another item meanwhile
        const size_t clicks = ui.clicks.size();

        // The exit may be counted already (an owner that serves one paste),
        // and is shown in its turn: counted from what is shown.
        uint64_t before = cb.shown_generation();
        if (!c.exits_alone)
            owner->kill();
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner->state() == QProcess::NotRunning; }, 10000));
        ASSERT_TRUE(settle(before));
        before = cb.shown_generation();
        poll_engine();
        EXPECT_EQ(ui.last_flash(), Outcome::repeat) << "like a Take read back: a repeat";
        ASSERT_TRUE(settle(before)) << "nothing was put back";
        poll_engine(); // this program's own offer, read back
        EXPECT_EQ(ui.last_flash(), Outcome::repeat);
        EXPECT_EQ(engine.history_count(), items);
        EXPECT_EQ(engine.paste_count(), 0);
        EXPECT_EQ(ui.list.selected(), 0);
        EXPECT_EQ(ui.clicks.size(), clicks);
        for (const auto& [type, bytes] : c.read_back)
            EXPECT_EQ(wl_paste(type), bytes) << type.toStdString();
        engine.select(false, selected);
    }

    // Emptied while this program's own offer was on it: a clear, left alone.
    const uint64_t before = cb.generation();
    QProcess clear;
    clear.start("wl-copy", {"--clear"});
    ASSERT_TRUE(clear.waitForFinished(10000));
    ASSERT_TRUE(settle(before));
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::no_text);
    QTest::qWait(300);
    EXPECT_FALSE(cb.reading());
    EXPECT_EQ(cb.generation(), before + 1) << "put back after a clear";
    EXPECT_TRUE(wl_paste_types().isEmpty());
}

// Contents that were never stored, or keeping switched off: the selection stays empty.
TEST_F(WaylandEngineTest, ContentsNotStoredOrKeepingOffStayEmpty)
{
    struct Case {
        const char* what;
        QStringList owner;
        std::function<void()> before;
    } cases[] = {
        {"secret", {"text/plain", "hunter2", "x-kde-passwordManagerHint", "secret"}, {}},
        {"over the size limit", {"text/plain", QString(3000, 'x')}, [this] { cb.set_size_limit(1000); }},
        {"keeping switched off",
         {"text/plain", "kept only when on"},
         [this] { engine.limits().keep_clipboard = false; }},
    };
    poll_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wl_copy("stored before");
        poll_engine();
        if (c.before)
            c.before();
        QProcess* owner = wl_offer(c.owner);
        poll_engine();
        const int items = engine.history_count();
        uint64_t before = cb.generation();
        owner->kill();
        ASSERT_TRUE(settle(before));
        poll_engine();
        EXPECT_EQ(ui.last_flash(), Outcome::no_text);
        QTest::qWait(300);
        EXPECT_EQ(cb.generation(), before + 1) << "something was put back";
        EXPECT_TRUE(wl_paste_types().isEmpty());
        EXPECT_EQ(engine.history_count(), items);
        engine.limits().keep_clipboard = true;
        cb.set_size_limit(int64_t(16) << 20);
    }
    for (const entry_ptr& e : engine.history())
        EXPECT_EQ(e->txt().find(u"hunter2"), std::u16string_view::npos);
}

// Two programs that keep the clipboard, each polling as the form does: the
// owner's exit brings its contents back and then all is quiet.
TEST_F(WaylandEngineTest, TwoKeepersDoNotPingPong)
{
    struct Keeper {
        explicit Keeper(WaylandClipboard& board) : cb(board)
        {
            QObject::connect(&cb, &SnapshotClipboard::changed, &alive,
                             [this] { QTimer::singleShot(0, &alive, [this] { engine.poll(); }); });
        }
        QObject alive; // ends the polls with the keeper
        WaylandClipboard& cb;
        FakeUi ui;
        ClipEngine engine{cb, ui};
    };
    WaylandClipboard other_board;
    ASSERT_TRUE(QTest::qWaitFor([&] { return other_board.generation() > 0 && !other_board.reading(); }, 10000));
    Keeper mine(cb), other(other_board);
    mine.engine.poll();
    other.engine.poll();

    QProcess* owner = wl_copy("kept by both");
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.engine.history_count() == 1 && !other_board.reading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mine.engine.history_count() == 1 && !cb.reading(); }, 10000));
    owner->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wl_paste("text/plain") == "kept by both"; }, 10000));
    QTest::qWait(500);
    const uint64_t mine_seen = cb.generation(), other_seen = other_board.generation();
    QTest::qWait(1000);
    EXPECT_EQ(cb.generation(), mine_seen);
    EXPECT_EQ(other_board.generation(), other_seen);
    EXPECT_EQ(wl_paste("text/plain"), "kept by both");
    auto texts = [](const ClipEngine& e) {
        QStringList t;
        for (const entry_ptr& item : e.history())
            t << QString::fromStdU16String(std::u16string(item->txt()));
        return t.join(" | ").toStdString();
    };
    EXPECT_EQ(mine.engine.history_count(), 1) << texts(mine.engine);
    EXPECT_EQ(other.engine.history_count(), 1) << texts(other.engine);
}

// Contents replaced before their owner was asked for them: the compositor
// closes that read's pipe unwritten. No bytes from replaced contents are not
// an empty copy; only the contents that replaced them are kept.
TEST_F(WaylandEngineTest, ReplacedBeforeServedIsNoItem)
{
    poll_engine();
    const int items = engine.history_count();
    QStringList texts;
    for (int round = 0; round < 3; ++round) {
        const QString text = QString("kept %1").arg(round);
        texts << text;
        const uint64_t before = cb.generation();
        wl_offer({"--twice", "text/plain;charset=utf-8", text, "text/html", "<b>" + text + "</b>"}, false);
        // Both changes are seen, each polled in turn.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                engine.poll();
                return cb.generation() >= before + 2 && !cb.behind() && !cb.reading() &&
                       cb.shown_generation() == cb.generation();
            },
            10000));
        engine.poll();
    }
    QStringList kept;
    for (int i = items; i < engine.history_count(); ++i)
        kept << QString::fromStdU16String(std::u16string(engine.history()[size_t(i)]->txt()));
    EXPECT_EQ(kept.join(" | ").toStdString(), texts.join(" | ").toStdString());
}

// The owner still holds the selection and sends nothing: an empty copy
// indeed, read as one once the compositor confirms no newer contents came.
TEST_F(WaylandClipboardTest, EmptyCopyOfTheOwnerIsRead)
{
    const uint64_t before = cb.generation();
    wl_offer({"text/plain;charset=utf-8", ""}, false);
    ASSERT_TRUE(settle(before));
    const std::shared_ptr<ClipboardSnapshot> s = cb.contents();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->result, ClipboardSnapshot::outcome::ok);
    ASSERT_TRUE(s->txt);
    EXPECT_EQ(s->txt->size(), 2u); // the zero unit alone
}

// The compositor goes away and comes back (a new sway on
// the same socket). The lists stay; capture goes on once connected again.
TEST_F(WaylandEngineTest, CompositorRestartIsSurvived)
{
    poll_engine();
    wl_copy("before the crash");
    poll_engine();
    const int items = engine.history_count();
    ASSERT_TRUE(cb.connected());

    QProcess restart;
    restart.start("sh", {"-c", qEnvironmentVariable("VELL_SWAY_RESTART")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cb.connected(); }, 10000));
    ASSERT_TRUE(restart.waitForFinished(20000));
    ASSERT_EQ(restart.exitCode(), 0) << restart.readAllStandardError().toStdString();
    d.end_owners(); // wl-copy went with the old compositor
    ASSERT_TRUE(QTest::qWaitFor([&] { return cb.connected(); }, 20000));
    EXPECT_EQ(engine.history_count(), items);

    wl_copy("after the crash");
    poll_engine();
    EXPECT_EQ(engine.history_count(), items + 1);
    EXPECT_EQ(engine.history().back()->txt(), u"after the crash");
}

// An X11 program owns the clipboard and exits without handing over, and the
// compositor says nothing (KWin 5.27 keeps a stale offer): the X server's word
// that the owner left counts as the clipboard emptied, and the item comes back.
// Here the X server is a separate Xvfb, so sway knows nothing of its owners;
// wl-copy plays the compositor's stale copy of the X11 contents.
TEST_F(WaylandEngineTest, AnX11OwnerThatExitsUnannouncedIsKept)
{
    if (!qt_x11_connection())
        GTEST_SKIP() << "needs the windows on an X server (VELL_X_DISPLAY)";
    poll_engine();
    QProcess x_owner;
    x_owner.start(VELL_CLIP_OWNER, {"UTF8_STRING", "from X11", "text/html", "<b>from</b> X11"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return x_owner.canReadLine(); }, 10000));
    ASSERT_EQ(x_owner.readLine(), "ready\n");
    QProcess* stale = wl_offer({"text/html", "<b>from</b> X11", "text/plain;charset=utf-8", "from X11"});
    poll_engine();
    ASSERT_EQ(ui.last_flash(), Outcome::new_item);
    const int items = engine.history_count();
    QTest::qWait(int(2 * WaylandClipboard::x11_exit_settle.count())); // the compositor's word is old news

    uint64_t before = cb.generation();
    x_owner.write("exit\n");
    ASSERT_TRUE(x_owner.waitForFinished(10000));
    ASSERT_TRUE(settle(before)) << "the X11 owner's exit was not seen";
    before = cb.generation();
    poll_engine();
    EXPECT_EQ(ui.last_flash(), Outcome::repeat) << "offered again, like a Take";
    ASSERT_TRUE(settle(before)) << "nothing was put back";
    poll_engine(); // this program's own offer, read back
    EXPECT_EQ(ui.last_flash(), Outcome::repeat);
    EXPECT_EQ(engine.history_count(), items);
    EXPECT_EQ(wl_paste("text/html"), "<b>from</b> X11");
    EXPECT_EQ(wl_paste("text/plain"), "from X11");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stale->state() == QProcess::NotRunning; }, 10000))
        << "the stale offer is still the selection";
}

TEST(BackendChoice, FollowsWhatTheSessionOffers)
{
    const QByteArray expected = qgetenv("VELL_EXPECT_BACKEND");
    const ClipboardBackend b = choose_clipboard_backend();
    EXPECT_EQ(b, expected == "x11" ? ClipboardBackend::x11 : ClipboardBackend::wayland_data_control);
}

} // namespace

int main(int argc, char** argv)
{
    // The windows need no display here: the clipboard has its own connection.
    // With VELL_X_DISPLAY they are on that X server, as on an XWayland desktop.
    if (const QByteArray x = qgetenv("VELL_X_DISPLAY"); !x.isEmpty()) {
        qputenv("DISPLAY", x);
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
