/*
 * Starts the program as a separate process and drives it through short-lived command runs that
 * share its environment, which is how they reach the same runtime folder and display. A
 * RunningCopy is constructed, then started; start() returns true once a status command succeeds,
 * and destruction stops the process. The waits have time limits, so a hung process fails a test
 * instead of blocking it.
 */
#pragma once
// The program as a process of its own, and `vellichorandium <command>` run
// against it, each in a private runtime folder and working folder.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace vell::test {

// A code of -1 means that the program crashed, was killed or did not start.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

inline Outcome run_to_end(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                          const QByteArray& input = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    // After 20 seconds the program is killed; the second wait collects its end, so that the exit
    // status below is final.
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished(2000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The limit is checked between calls of done, so a slow check can overrun it.
inline bool wait_until(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // Lets this process's own Qt events run while it waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
    return true;
}

inline QString program_path()
{
    return QStringLiteral(VELL_BINARY_DIR "/vellichorandium");
}

// One running copy: its runtime folder (where the socket is), its working
// folder (settings and dumps) and its display.
struct RunningCopy {
    // Declared before process, so the folder is removed after the process object is gone.
    QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess process;

    RunningCopy(const QString& runtime_dir, const QString& display = {})
    {
        env.insert("XDG_RUNTIME_DIR", runtime_dir);
        // With no display given, the inherited DISPLAY stays.
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~RunningCopy() { stop(); }

    // Started and answering commands.
    bool start()
    {
        process.start(program_path(), {"--dir", work.path()});
        if (!process.waitForStarted())
            return false;
        return wait_until([this] { return command({"status"}).code == 0; });
    }
    // Asks the process to end and kills it after 10 seconds. A repeated call, such as the
    // destructor's after a test's own, returns at once.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(2000);
    }
    Outcome command(const QStringList& args) const { return run_to_end(program_path(), args, env); }
    QString status() const { return command({"status"}).out.trimmed(); }
};

} // namespace vell::test
