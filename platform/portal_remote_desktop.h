#pragma once
// Pressing a key combination through the desktop portal's RemoteDesktop
// interface (GNOME, KDE), where the compositor offers no virtual keyboard.
// One keyboard-only session per run, asked for once; the desktop's restore
// token is kept in a file of the user's own (0600), so later runs are not
// asked again. Every call is asynchronous: the GUI never waits on the bus or
// on the desktop's dialog.

#include "core/key_combo.h"
#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <string>

namespace vell {

class PortalRemoteDesktop : public QObject {
    Q_OBJECT
public:
    PortalRemoteDesktop(const QDBusConnection& bus, std::string token_file, QObject* parent = nullptr);

    // Presses and releases the combination, opening the session first when
    // there is none yet. Ends in sent() or unavailable(); once refused, every
    // later call ends in unavailable() without asking again.
    void press(const KeyCombo& combo);

signals:
    void sent();
    void unavailable(const QString& why);

private:
    enum class step { idle, creating, selecting, starting, ready, failed };
    void on_response(uint code, const QVariantMap& results);
    void send_keys();
    void fail(const QString& why);

    PortalRequests requests_;
    std::string token_file_;
    step step_ = step::idle;
    QString session_;
    std::optional<KeyCombo> pending_;
};

} // namespace vell
