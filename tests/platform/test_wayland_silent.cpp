// A compositor that tells a data-control client nothing of an empty
// clipboard, not even at the start (KWin does so): a compositor of ours that
// offers data-control and never sends a selection event. No event yet is an
// empty clipboard, not a clipboard that refuses to open.

#include "../core/fake_ui.h"
#include "core/clip_engine.h"
#include "platform/wayland_clipboard.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace vell;
using namespace vell::test;

namespace {

TEST(SilentCompositor, NoSelectionEventIsAnEmptyClipboard)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcess compositor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    compositor.setProcessEnvironment(env);
    compositor.start(VELL_BARE_COMPOSITOR, {"--silent-data-control"});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return compositor.canReadLine(); }, 10000));
    const QString socket = runtime.path() + "/" + QString::fromUtf8(compositor.readLine()).trimmed();
    qputenv("WAYLAND_DISPLAY", socket.toUtf8());

    FakeUi ui;
    {
        WaylandClipboard cb;
        ClipEngine engine(cb, ui);
        // The form polls at once, before the compositor has answered.
        engine.poll();
        EXPECT_TRUE(ui.flashes.empty());

        ASSERT_TRUE(QTest::qWaitFor([&] { return cb.connected() && cb.generation() > 0 && !cb.reading(); }, 10000));
        engine.poll();
        EXPECT_EQ(std::count(ui.flashes.begin(), ui.flashes.end(), Outcome::refused), 0);
        ASSERT_FALSE(ui.flashes.empty()) << "the empty clipboard was polled";
        EXPECT_EQ(ui.last_flash(), Outcome::no_text) << "as an empty clipboard anywhere";
        EXPECT_EQ(engine.history_count(), 0);

        // And it stays so: polls find the same contents seen.
        const size_t flashes = ui.flashes.size();
        engine.poll();
        engine.poll();
        EXPECT_EQ(ui.flashes.size(), flashes);
    }
    compositor.closeWriteChannel();
    EXPECT_TRUE(compositor.waitForFinished(5000));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
