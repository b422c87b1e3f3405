// The floor for the start-up benchmark: the least a Qt Widgets program does
// and holds on this desktop. One 640x480 window with a list view of one line,
// shown; it then idles until ended (bench/startup.sh times it to viewable
// with startup_probe --mapped). With --print, after 2 s idle it prints
// "RSS PSS" in KiB, as startup_probe, and ends.

#include "proc_kib.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>
#include <cstring>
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
    if (argc < 2 || std::strcmp(argv[1], "--print") != 0)
        return app.exec();
    QTimer::singleShot(2000, &app, [&] {
        std::printf("%ld %ld\n", proc_kib(::getpid(), "smaps_rollup", "Rss:"),
                    proc_kib(::getpid(), "smaps_rollup", "Pss:"));
        app.quit();
    });
    return app.exec();
}
