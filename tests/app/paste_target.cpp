// A window of another program that takes a paste: one line edit, whose text
// is written to standard output, one line per change.
#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle("paste target");
    edit.resize(300, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& t) {
        std::printf("%s\n", t.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
