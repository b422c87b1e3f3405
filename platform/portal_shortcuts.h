#pragma once
// Global shortcuts handed out by the desktop portal (the GlobalShortcuts
// interface of org.freedesktop.portal.Desktop), for Wayland sessions where no
// program may grab keys. Every call is asynchronous: the GUI never waits on
// the bus or on the desktop's dialog.

#include "platform/portal_request.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

class QDBusMessage;

namespace vell {

struct portal_shortcut {
    QString id;
    QString description;
    QString preferred_trigger; // as "LOGO+CTRL+x"
};

class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    explicit PortalShortcuts(const QDBusConnection& bus, QObject* parent = nullptr);

    // Opens a session and binds the shortcuts; ends in bound() or unavailable().
    void bind(std::vector<portal_shortcut> shortcuts);

signals:
    void bound();
    void unavailable(const QString& why);
    void activated(const QString& id);

private slots:
    void on_activated(const QDBusMessage& signal);

private:
    enum class step { idle, creating, binding, bound, failed };
    void on_response(uint code, const QVariantMap& results);
    void bind_shortcuts();
    void fail(const QString& why);

    PortalRequests requests_;
    std::vector<portal_shortcut> shortcuts_;
    step step_ = step::idle;
    QString session_;
};

// The portal's wire form of the shortcut list, a(sa{sv}).
void register_portal_types();

} // namespace vell
