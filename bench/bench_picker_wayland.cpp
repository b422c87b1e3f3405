// The picker on a Wayland desktop, under headless sway (native Wayland):
// - from starting `vellichorandium pick` to the picker having the keyboard,
//   with 2,000 items in the history;
// - from Enter on the picker (a virtual keyboard of the bench's own) to the
//   item's text in the target program's line edit, pasted with Ctrl+V through
//   the compositor's virtual keyboard.
// Run: scripts/with-sway.sh -- build/bench/bench_picker_wayland [runs]
#include "app/main_form.h"
#include "app/picker.h"
#include "bench_items.h"
#include "platform/clipboard_backend.h"
#include "settings/app_paths.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vell;
using vell::bench::make_item;
using vell::bench::median;

namespace {

bool spin(const std::function<bool()>& until, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!until()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void focus_target()
{
    const QString sock_dir = QFileInfo(qEnvironmentVariable("WAYLAND_DISPLAY")).path();
    const QStringList socks = QDir(sock_dir).entryList({"sway-ipc.*.sock"}, QDir::System);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!socks.isEmpty())
        env.insert("SWAYSOCK", sock_dir + "/" + socks.front());
    p.setProcessEnvironment(env);
    p.start("swaymsg", {"[app_id=\"vell_paste_target\"] focus"});
    p.waitForFinished(5000);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QProcess keyboard;
    keyboard.start(VELL_VIRTUAL_KEYBOARD, {});
    if (!spin([&] { return keyboard.canReadLine() || keyboard.waitForReadyRead(10); }, 10000)) {
        std::fprintf(stderr, "the virtual keyboard did not start\n");
        return 1;
    }
    keyboard.readAll();
    QProcess target;
    target.start(VELL_PASTE_TARGET, {});
    QByteArray target_out;
    spin([&] { return (target_out += target.readAllStandardOutput()).contains("ready"); }, 10000);

    QTemporaryDir dir;
    const AppPaths paths = portable_paths(dir.path().toStdString());
    write_paste_after_pick(paths.ini_path(), true);
    write_hotkey_notice(paths.ini_path(), false);
    MainForm form(paths, nullptr, ClipboardBackend::wayland_data_control);
    form.set_quit_on_close(false);
    form.FormCreate();
    spin([&] { return form.engine().first_poll_done(); }, 10000);
    std::vector<entry_ptr> items;
    for (int i = 0; i < 2000; ++i)
        items.push_back(make_item(u"bench item " + from_8bit(std::to_string(i))));
    form.engine().replace_lists(std::move(items), {});
    QTest::qWait(500);
    Picker& picker = *form.picker();

    std::vector<double> to_picker, to_shown, to_text;
    for (int i = 0; i < runs; ++i) {
        focus_target();
        QTest::qWait(200);
        if (QGuiApplication::focusWindow()) {
            std::fprintf(stderr, "the target did not take the focus\n");
            return 1;
        }
        QElapsedTimer t;
        t.start();
        QProcess pick;
        pick.start(QStringLiteral(VELL_PROGRAM), {"pick"});
        double shown = -1;
        if (!spin([&] {
                if (shown < 0 && picker.isVisible())
                    shown = double(t.nsecsElapsed()) / 1e6;
                return picker.isActiveWindow() && picker.search_done();
            })) {
            std::fprintf(stderr, "the picker did not take the keyboard\n");
            return 1;
        }
        to_picker.push_back(double(t.nsecsElapsed()) / 1e6);
        to_shown.push_back(shown);
        pick.waitForFinished(5000);

        const qsizetype before = target_out.count('\n');
        t.restart();
        keyboard.write("key Return\n");
        const bool pasted = spin([&] {
            target_out += target.readAllStandardOutput();
            return target_out.count('\n') > before && target_out.endsWith("bench item 1999\n");
        });
        if (!pasted) {
            std::fprintf(stderr, "the target did not get the paste\n");
            return 1;
        }
        to_text.push_back(double(t.nsecsElapsed()) / 1e6);
        // Empties the line edit for the next run.
        target_out.clear();
        keyboard.readAll();
        QTest::qWait(100);
    }
    auto show = [](const char* what, const std::vector<double>& v) {
        std::printf("%s: median %.1f ms, min %.1f, max %.1f (%zu runs)\n", what, median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    };
    show("pick to picker shown (the command has arrived)", to_shown);
    show("pick to picker with the keyboard, 2,000 items", to_picker);
    show("Enter to the text in the target", to_text);
    keyboard.closeWriteChannel();
    keyboard.waitForFinished(2000);
    target.kill();
    target.waitForFinished();
    return 0;
}
