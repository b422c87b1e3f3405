// The floor for the start-up benchmark's memory figures: the least a Qt
// Widgets program holds on this desktop. One 640x480 window with a list view
// of one line, shown, then 2 s idle; prints "RSS PSS" in KiB, as startup_probe.

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>

namespace {
long rollup_kib(const QByteArray& all, const QByteArray& key)
{
    for (const QByteArray& line : all.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
} // namespace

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
        QFile f("/proc/self/smaps_rollup");
        const QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        std::printf("%ld %ld\n", rollup_kib(all, "Rss:"), rollup_kib(all, "Pss:"));
        app.quit();
    });
    return app.exec();
}
