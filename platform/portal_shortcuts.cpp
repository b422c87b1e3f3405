#include "platform/portal_shortcuts.h"

#include "platform/logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

#include <unistd.h>

namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_interface = "org.freedesktop.portal.GlobalShortcuts";

struct wire_shortcut {
    QString id;
    QVariantMap properties;
};
using wire_shortcuts = QList<wire_shortcut>;

QDBusArgument& operator<<(QDBusArgument& a, const wire_shortcut& s)
{
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, wire_shortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

} // namespace

Q_DECLARE_METATYPE(wire_shortcut)
Q_DECLARE_METATYPE(wire_shortcuts)

namespace vell {

void register_portal_types()
{
    qDBusRegisterMetaType<wire_shortcut>();
    qDBusRegisterMetaType<wire_shortcuts>();
}

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
    register_portal_types();
}

QString PortalShortcuts::next_token()
{
    return QStringLiteral("vellichorandium%1_%2").arg(::getpid()).arg(++tokens_);
}

// Where the portal puts the request object for a call made with this token;
// watched before the call, so its answer cannot come first.
QString PortalShortcuts::request_path(const QString& token) const
{
    QString sender = bus_.baseService().mid(1).replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalShortcuts::watch_request(const QString& path)
{
    if (!watched_.isEmpty())
        bus_.disconnect(portal_service, watched_, "org.freedesktop.portal.Request", "Response", this,
                        SLOT(on_response(uint, QVariantMap)));
    watched_ = path;
    qCDebug(lcCommands) << "waiting for the portal's answer on" << path;
    bus_.connect(portal_service, path, "org.freedesktop.portal.Request", "Response", this,
                 SLOT(on_response(uint, QVariantMap)));
}

void PortalShortcuts::fail(const QString& why)
{
    if (step_ == step::failed)
        return;
    step_ = step::failed;
    qCWarning(lcCommands) << "no portal shortcuts:" << why;
    emit unavailable(why);
}

void PortalShortcuts::bind(std::vector<portal_shortcut> shortcuts)
{
    shortcuts_ = std::move(shortcuts);
    if (!bus_.isConnected()) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this] { fail("no session bus"); }, Qt::QueuedConnection);
        return;
    }
    if (!bus_.connect(portal_service, portal_path, portal_interface, "Activated", this,
                      SLOT(on_activated(QDBusMessage))))
        qCDebug(lcCommands) << "cannot watch for activated shortcuts";
    step_ = step::creating;
    const QString token = next_token();
    QVariantMap options{{"handle_token", token}, {"session_handle_token", next_token()}};
    call("CreateSession", {options}, request_path(token));
}

void PortalShortcuts::call(const QString& method, const QList<QVariant>& args, const QString& expected_request)
{
    watch_request(expected_request);
    QDBusMessage msg = QDBusMessage::createMethodCall(portal_service, portal_path, portal_interface, method);
    msg.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(msg), this);
    const step at = step_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, at](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail(method + ": " + reply.error().message());
            return;
        }
        // Portals older than the request-path rule answer on a path of their
        // own. The answer may also have come before this reply did, and the
        // next call be under way: then there is nothing left to watch here.
        if (const QString path = reply.value().path(); step_ == at && path != watched_)
            watch_request(path);
    });
}

void PortalShortcuts::bind_shortcuts()
{
    wire_shortcuts list;
    for (const portal_shortcut& s : shortcuts_) {
        QVariantMap props{{"description", s.description}};
        if (!s.preferred_trigger.isEmpty())
            props.insert("preferred_trigger", s.preferred_trigger);
        list.append({s.id, props});
    }
    step_ = step::binding;
    const QString token = next_token();
    call("BindShortcuts",
         {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(),
          QVariantMap{{"handle_token", token}}},
         request_path(token));
}

void PortalShortcuts::on_response(uint code, const QVariantMap& results)
{
    qCDebug(lcCommands) << "portal answered" << code << results.keys();
    if (code != 0) {
        fail(QStringLiteral("the desktop answered %1").arg(code));
        return;
    }
    if (step_ == step::creating) {
        // A string by the documentation; some desktops send an object path.
        const QVariant handle = results.value("session_handle");
        session_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                               : handle.toString();
        if (session_.isEmpty()) {
            fail("no session");
            return;
        }
        bind_shortcuts();
    } else if (step_ == step::binding) {
        step_ = step::bound;
        qCDebug(lcCommands) << "portal shortcuts bound in" << session_;
        emit bound();
    }
}

void PortalShortcuts::on_activated(const QDBusMessage& signal)
{
    const QList<QVariant> args = signal.arguments();
    if (step_ != step::bound || signal.signature() != "osta{sv}" ||
        args.at(0).value<QDBusObjectPath>().path() != session_)
        return;
    const QString id = args.at(1).toString();
    qCDebug(lcCommands) << "portal shortcut" << id;
    emit activated(id);
}

} // namespace vell
