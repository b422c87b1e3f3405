#include "app/main_form.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // On a Wayland session the clipboard and the key grabs work through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorandium");
    QApplication::setApplicationDisplayName("Vellichorandium");
    QApplication::setQuitOnLastWindowClosed(false);
    vell::MainForm form;
    form.FormCreate();
    return app.exec();
}
