#pragma once
// Running the real form against other programs on a private X server:
// xclip as the program that copies and pastes, xdotool as the user.

#include "app/main_form.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vell::test {

// Runs a program to its end, feeding it `input`; returns its standard output.
inline QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {},
                      int* exit_code = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    // Pump events meanwhile: the form may be the clipboard's owner being asked.
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(5);
    }
    if (exit_code)
        *exit_code = p.exitCode();
    return p.readAllStandardOutput();
}

inline QByteArray xclip_paste(const QString& target = {})
{
    QStringList args{"-selection", "clipboard", "-o"};
    if (!target.isEmpty())
        args << "-t" << target;
    return run("xclip", args);
}

// Generous by default: on a loaded machine a capture can take seconds.
inline bool wait_until(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Another program copies: xclip keeps serving the selection in the background.
// Returns once xclip owns the clipboard: its background process takes it only
// after the one we ran has ended, which on a loaded machine can be long after.
// Qt reports every change of owner other than its own; the owner answering
// TARGETS rules out a stale report of an earlier clear.
inline void xclip_copy(const QByteArray& data, const QString& target = {})
{
    bool changed = false;
    const QMetaObject::Connection watch =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [&changed](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                changed = true;
        });
    QStringList args{"-selection", "clipboard", "-i"};
    if (!target.isEmpty())
        args << "-t" << target;
    run("xclip", args, data.isEmpty() ? QByteArray() : data);
    const bool owned = wait_until([&changed] { return changed && !xclip_paste("TARGETS").isEmpty(); }, 60000);
    QObject::disconnect(watch);
    if (!owned)
        ADD_FAILURE() << "xclip never took the clipboard for: " << data.left(40).toStdString();
}

// The lines as the list box shows them.
inline QStringList captions(vell::CaptionList* w)
{
    QStringList out;
    for (int i = 0; i < w->count(); ++i)
        out << w->model()->index(i, 0).data().toString();
    return out;
}

// Answers the next modal widget of type T, other than `open` (one already
// showing), from inside its own event loop.
template <class T>
inline void answer_next(const std::function<void(T*)>& act, const QWidget* open = nullptr)
{
    QTimer::singleShot(30, [act, open] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible() || w == open) {
            answer_next<T>(act, open);
            return;
        }
        act(w);
    });
}

// The form with all its files in a fresh folder of its own (as with --dir),
// which is also the working folder.
struct FormFixture {
    QTemporaryDir dir;
    QString old_cwd = QDir::currentPath();
    std::unique_ptr<MainForm> form;

    // `initial` is on the clipboard when the form starts (nothing: no owner).
    explicit FormFixture(const QByteArray& initial = {})
    {
        // No other program owns the clipboard when the form starts: taking it
        // ends xclip and our offering program (they quit when they lose it),
        // then it is released. Killing them by name would hit other tests'.
        QGuiApplication::clipboard()->setMimeData(new QMimeData, QClipboard::Clipboard);
        QTest::qWait(50);
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        QTest::qWait(50);
        if (!initial.isEmpty())
            xclip_copy(initial);
        QDir::setCurrent(dir.path());
        form = std::make_unique<MainForm>(portable_paths(dir.path().toStdString()));
        form->set_quit_on_close(false);
        form->FormCreate();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get(), 2000))
            QApplication::setActiveWindow(form.get());
        wait_until([this] { return form->engine().first_poll_done(); });
    }
    ~FormFixture()
    {
        form.reset();
        QDir::setCurrent(old_cwd);
    }
    std::string path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
};

} // namespace vell::test
