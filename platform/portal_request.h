#pragma once
// One conversation with an interface of the desktop portal: each call names a
// request object by a token of ours, the answer comes as that request's
// Response signal. The request is watched before the call goes out, so the
// answer cannot come first; a portal that answers on a path of its own is
// followed there. Every call is asynchronous.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vell {

inline constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

class PortalRequests : public QObject {
    Q_OBJECT
public:
    // `token_stem` starts every token, so that ours are told apart on the bus.
    PortalRequests(const QDBusConnection& bus, QString interface, QString token_stem, QObject* parent = nullptr);

    // A token not used before in this process.
    QString next_token();
    // Calls `method` whose request carries `token` (as its "handle_token").
    // Ends in response() or, when the call itself fails, failed().
    void call(const QString& method, const QList<QVariant>& args, const QString& token);
    // The session a CreateSession answer names: a string by the
    // documentation, an object path on some desktops. Empty when none.
    static QString session_handle(const QVariantMap& results);

    QDBusConnection& bus() { return bus_; }
    const QString& interface() const { return interface_; }

signals:
    void response(uint code, const QVariantMap& results);
    void failed(const QString& why);

private slots:
    void on_response(uint code, const QVariantMap& results);

private:
    QString request_path(const QString& token) const;
    void watch(const QString& path);

    QDBusConnection bus_;
    QString interface_;
    QString token_stem_;
    QString watched_;
    int tokens_ = 0;
    int calls_ = 0;
    bool answered_ = false; // the latest call's answer came
};

} // namespace vell
