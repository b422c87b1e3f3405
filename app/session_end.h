#pragma once
// How the program ends when nobody is at the window: SIGTERM, SIGINT and
// SIGHUP (a logout, `kill`), and the session manager's requests.

#include <QObject>

namespace vell {

class MainForm;

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // Installs the signal handlers; the destructor puts the defaults back.
    // The form owns it.
    explicit SessionEnd(MainForm& form);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    MainForm& form_;
    int pipe_[2] = {-1, -1};
};

} // namespace vell
