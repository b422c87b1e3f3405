/*
 * Binds global shortcuts through the desktop portal in two requests, one after the other. bind()
 * asks for a session, and the answer to that starts bind_shortcuts(), whose own answer completes
 * the binding. Both answers arrive at on_response(), so step_ has to be set before each call to
 * tell which one is being answered. Key presses come by a separate bus signal and are matched
 * against session_.
 */
#include "platform/portal_shortcuts.h"

#include "platform/logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMetaObject>

#include <unistd.h>

namespace {

constexpr const char* portal_interface = "org.freedesktop.portal.GlobalShortcuts";

// The members are streamed in this order as one structure, which gives the (sa{sv}) element of the
// list; both operators below must keep to it.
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

// QtDBus can only marshal the list inside a QVariant once the element and the list type are both
// registered, so this has to run before BindShortcuts is sent.
void register_portal_types()
{
    qDBusRegisterMetaType<wire_shortcut>();
    qDBusRegisterMetaType<wire_shortcuts>();
}

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), requests_(bus, portal_interface, "vellichorandium")
{
    register_portal_types();
    connect(&requests_, &PortalRequests::response, this, &PortalShortcuts::on_response);
    connect(&requests_, &PortalRequests::failed, this, &PortalShortcuts::fail);
}

void PortalShortcuts::fail(const QString& why)
{
    // Only the first failure is reported until bind() moves step_ on again.
    if (step_ == step::failed)
        return;
    step_ = step::failed;
    qCWarning(lcCommands) << "no portal shortcuts:" << why;
    emit unavailable(why);
}

void PortalShortcuts::bind(std::vector<portal_shortcut> shortcuts)
{
    shortcuts_ = std::move(shortcuts);
    if (!requests_.bus().isConnected()) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this] { fail("no session bus"); }, Qt::QueuedConnection);
        return;
    }
    // Subscribed before the session exists, so that no activation is missed once it is bound;
    // on_activated() ignores those that come earlier.
    if (!requests_.bus().connect(portal_service, portal_path, portal_interface, "Activated", this,
                                 SLOT(on_activated(QDBusMessage))))
        qCDebug(lcCommands) << "cannot watch for activated shortcuts";
    step_ = step::creating;
    const QString token = requests_.next_token();
    // The handle_token must equal the token given to call(), which derives the watched request
    // path from it. The session gets a token of its own.
    QVariantMap options{{"handle_token", token}, {"session_handle_token", requests_.next_token()}};
    requests_.call("CreateSession", {options}, token);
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
    const QString token = requests_.next_token();
    requests_.call("BindShortcuts",
                   {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(),
                    QVariantMap{{"handle_token", token}}},
                   token);
}

void PortalShortcuts::on_response(uint code, const QVariantMap& results)
{
    if (code != 0) {
        fail(QStringLiteral("the desktop answered %1").arg(code));
        return;
    }
    if (step_ == step::creating) {
        session_ = PortalRequests::session_handle(results);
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
    // The signature is checked before the arguments are read: "osta{sv}" guarantees an object path
    // at 0 and a string at 1.
    if (step_ != step::bound || signal.signature() != "osta{sv}" ||
        args.at(0).value<QDBusObjectPath>().path() != session_)
        return;
    const QString id = args.at(1).toString();
    qCDebug(lcCommands) << "portal shortcut" << id;
    emit activated(id);
}

} // namespace vell
