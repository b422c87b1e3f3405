// The floor for the start-up benchmark: the least a Qt Widgets program does
// and holds on this desktop. One 640x480 window with a list view of one line,
// shown; it then idles until ended (bench/startup.sh times it to viewable
// with startup_probe --mapped). With --painted, once its first paint is on
// the X server its title becomes "floor painted" (the program's clock stops
// at a title set after its own first paint). With --print, after 2 s idle it
// prints "RSS PSS" in KiB, as startup_probe, and ends.

#include "proc_kib.h"

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Retitles the window once the paint pass its first paint belongs to (and the
// flush to the X server that ends it) is over.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, window_, [w = window_] { w->setWindowTitle("floor painted"); });
        }
        return false;
    }

private:
    QWidget* window_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringListModel model(QStringList{"one line"});
    QListView view;
    view.setModel(&model);
    view.resize(640, 480);
    view.setWindowTitle("floor");
    FirstPaint first_paint(&view);
    if (argc >= 2 && std::strcmp(argv[1], "--painted") == 0)
        view.viewport()->installEventFilter(&first_paint);
    view.show();
    if (argc < 2 || std::strcmp(argv[1], "--print") != 0)
        return app.exec();
    QTimer::singleShot(2000, &app, [&] {
        std::printf("%ld %ld\n", proc_kib(::getpid(), "smaps_rollup", "Rss:"),
                    proc_kib(::getpid(), "smaps_rollup", "Pss:"));
        app.quit();
    });
    return app.exec();
}
