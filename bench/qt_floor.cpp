// The floor for the start-up benchmark's memory figures: the least a Qt
// Widgets program holds on this desktop. One 640x480 window with a list view
// of one line, shown, then 2 s idle; prints "RSS PSS" in KiB, as startup_probe.

#include "proc_kib.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringListModel model(QStringList{"one line"});
    QListView view;
    view.setModel(&model);
    view.resize(640, 480);
    view.setWindowTitle("floor");
    view.show();
    QTimer::singleShot(2000, &app, [&] {
        std::printf("%ld %ld\n", proc_kib(::getpid(), "smaps_rollup", "Rss:"),
                    proc_kib(::getpid(), "smaps_rollup", "Pss:"));
        app.quit();
    });
    return app.exec();
}
