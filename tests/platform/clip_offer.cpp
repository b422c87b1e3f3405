// Plays another program that copies several formats at once, and says on
// stdout which formats it was asked for, one "served <type>" line per request.
// Usage: clip_offer [--exit] TYPE VALUE [TYPE VALUE ...]; a VALUE "@path" is that file's bytes.
// Stays until another program takes the clipboard or it is killed; with
// --exit it ends right after copying, as a Qt program closed at once does
// (Qt then asks a clipboard manager, if any, to keep the contents).

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

namespace {

class TellingMimeData : public QMimeData {
protected:
    QVariant retrieveData(const QString& type, QMetaType as) const override
    {
        std::printf("served %s\n", qPrintable(type));
        std::fflush(stdout);
        return QMimeData::retrieveData(type, as);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool exit_at_once = !args.isEmpty() && args.front() == QLatin1String("--exit");
    if (exit_at_once)
        args.removeFirst();
    if (args.isEmpty() || args.size() % 2 != 0) {
        std::fprintf(stderr, "usage: clip_offer [--exit] TYPE VALUE [TYPE VALUE ...]\n");
        return 2;
    }
    auto* data = new TellingMimeData;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        QByteArray value = args[i + 1].toUtf8();
        if (value.startsWith('@')) {
            QFile f(QString::fromUtf8(value.mid(1)));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", value.constData() + 1);
                return 2;
            }
            value = f.readAll();
        }
        data->setData(args[i], value);
    }
    QClipboard* board = QGuiApplication::clipboard();
    board->setMimeData(data, QClipboard::Clipboard);
    if (exit_at_once)
        return 0;
    QObject::connect(board, &QClipboard::changed, &app, [board](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !board->ownsClipboard())
            QCoreApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
