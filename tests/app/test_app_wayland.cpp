// The real form where there is no X server: its windows on Qt's Wayland
// platform and its clipboard through data-control, next to a private headless
// sway (no tray there). wl-copy and wl-paste play the other programs.

#include "app/main_form.h"
#include "platform/clipboard_backend.h"
#include "settings/app_paths.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace vell;

namespace {

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(10000)) << program.toStdString();
    return p.readAllStandardOutput();
}

// Dismisses every message box that comes up (the start-up note that no
// shortcuts could be bound: there is no session bus here).
void keep_dismissing(QObject* owner)
{
    auto* t = new QTimer(owner);
    QObject::connect(t, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    t->start(30);
}

class WaylandForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QGuiApplication::platformName().startsWith("wayland"));
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
        ini = (dir.path() + "/Vellichorandium.ini").toStdString();
        // Places that a Wayland window can never report back.
        ASSERT_TRUE(write_full_geometry(ini, {300, 200, 700, 500, 180, 10}));
        ASSERT_TRUE(write_square_pos(ini, {900, 700}));
        keep_dismissing(&guard);
        form = std::make_unique<MainForm>(portable_paths(dir.path().toStdString()), nullptr,
                                          ClipboardBackend::wayland_data_control);
        form->set_quit_on_close(false);
        form->FormCreate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->engine().first_poll_done(); }, 10000));
    }

    void TearDown() override
    {
        form.reset();
        QDir::setCurrent(QDir::rootPath());
    }

    bool wait_items(int n)
    {
        return QTest::qWaitFor([&] { return form->engine().history_count() == n; }, 10000);
    }

    QObject guard;
    QTemporaryDir dir;
    std::string ini;
    std::unique_ptr<MainForm> form;
};

TEST_F(WaylandForm, CapturesAndTakesThroughDataControl)
{
    const int items = form->engine().history_count();
    run("wl-copy", {"first on wayland"});
    ASSERT_TRUE(wait_items(items + 1));
    run("wl-copy", {"second on wayland"});
    ASSERT_TRUE(wait_items(items + 2));
    EXPECT_EQ(form->engine().history().back()->txt(), u"second on wayland");

    form->engine().select(false, items);
    form->engine().take();
    EXPECT_TRUE(QTest::qWaitFor([&] { return run("wl-paste", {"--no-newline"}) == "first on wayland"; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(form->engine().history_count(), items + 2) << "Take comes back as a repeat";
}

// wl-copy --paste-once serves the form's own read and exits: its contents
// stay on offer while "Keep clipboard" is checked, and not once it is not.
TEST_F(WaylandForm, KeepsTheContentsOfAProgramThatExits)
{
    const QAction* keep = form->controls().menu_keep;
    ASSERT_TRUE(keep->isChecked());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "keeping" : "switched off");
        if (keep->isChecked() != on)
            form->controls().menu_keep->trigger();
        const QByteArray text = on ? "kept after wl-copy exits" : "gone with wl-copy";
        const int items = form->engine().history_count();
        QProcess owner;
        owner.start("wl-copy", {"--foreground", "--paste-once", text});
        ASSERT_TRUE(wait_items(items + 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.state() == QProcess::NotRunning; }, 10000));
        if (on) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return run("wl-paste", {"--no-newline"}) == text; }, 10000));
        } else {
            QTest::qWait(500);
            EXPECT_TRUE(run("wl-paste", {"--list-types"}).isEmpty());
        }
        EXPECT_EQ(form->engine().history_count(), items + 1);
    }
}

TEST_F(WaylandForm, CompactStateIsANormalWindowAndStoredPlacesStay)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    for (bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "minimize (tray)" : "close (square)");
        if (tray)
            form->b_minClick();
        else
            form->b_closeClick();
        EXPECT_FALSE(form->full_mode());
        // No tray here, and a Wayland window cannot stay on top: a plain window, reachable.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }, 5000));
        EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
        form->FormClick();
        EXPECT_TRUE(form->full_mode());
    }
    form->b_quitClick();
    const FullGeometry g = read_full_geometry(ini);
    EXPECT_EQ(g.x, 300);
    EXPECT_EQ(g.y, 200);
    EXPECT_GT(g.w, 0);
    EXPECT_GT(g.h, 0);
    const SquarePos p = read_square_pos(ini);
    EXPECT_EQ(p.x, 900);
    EXPECT_EQ(p.y, 700);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
