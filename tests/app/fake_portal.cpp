// A fake of an outside service: the desktop portal's GlobalShortcuts and
// RemoteDesktop interfaces, which need a desktop session that cannot run in
// these tests.
// It answers the calls the way the portal documents them, prints each request
// it gets on standard output, and emits Activated for "activate <id>" lines
// read from standard input.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* iface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* root = "/org/freedesktop/portal/desktop";
constexpr const char* remote_iface = "org.freedesktop.portal.RemoteDesktop";

// Flushes after each line, so that a test reading through a pipe sees a request as soon as it is
// handled.
void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// QtDBus hands over an a{sv} argument still packed in a QDBusArgument, so it has to be cast to a
// map before keys can be looked up.
QVariantMap options_of(const QVariant& v)
{
    return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
}

// Takes the raw calls made on the portal's path and answers them by interface, member and
// signature, without an adaptor class. It remembers one session path per interface; a further
// CreateSession replaces it, after which calls naming the earlier path are reported as
// wrong-session.
class Portal : public QDBusVirtualObject {
public:
    QString session;
    QString remote_session;
    // Incremented before use, so the first granted Start hands out restore-1 and the next
    // restore-2.
    int restore_tokens = 0;
    // VELL_FAKE_REMOTE=refuse: the user declines the RemoteDesktop dialog.
    bool refuse = qgetenv("VELL_FAKE_REMOTE") == "refuse";

    // Sends a call's two-part answer: the Response signal on the request path, addressed to the
    // caller alone, then the method reply carrying that path. Code 0 means granted; a refused
    // Start uses 1 with empty results.
    static void answer(const QDBusMessage& msg, const QDBusConnection& bus, const QString& request, uint code,
                       const QVariantMap& results)
    {
        QDBusMessage response =
            QDBusMessage::createTargetedSignal(msg.service(), request, "org.freedesktop.portal.Request", "Response");
        response << code << results;
        bus.send(response);
        bus.send(msg.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    }

    // Handles the RemoteDesktop calls. Each branch tests the signature as well as the member,
    // which is what makes the fixed argument indexes below valid. It returns true even for an
    // unknown call, because that one has been answered with an error.
    bool remote_desktop(const QDBusMessage& msg, const QDBusConnection& bus, const QString& sender)
    {
        const QList<QVariant> args = msg.arguments();
        auto request_for = [&](const QVariant& options) {
            return QStringLiteral("%1/request/%2/%3")
                .arg(root, sender, options_of(options).value("handle_token").toString());
        };
        // Reads argument 0 as a session path, so it is meant for the calls that start with one;
        // CreateSession, whose argument 0 is the options map, must not use it.
        auto in_session = [&] {
            return QString::fromLatin1(args.at(0).value<QDBusObjectPath>().path() == remote_session ? "in-session"
                                                                                                    : "wrong-session");
        };
        if (msg.member() == "CreateSession" && msg.signature() == "a{sv}") {
            say("RD CreateSession");
            // The path is built from the caller's own token: sender 1_42 with token abc gives
            // /org/freedesktop/portal/desktop/session/1_42/abc.
            remote_session = QStringLiteral("%1/session/%2/%3")
                                 .arg(root, sender, options_of(args.at(0)).value("session_handle_token").toString());
            answer(msg, bus, request_for(args.at(0)), 0, {{"session_handle", remote_session}});
        } else if (msg.member() == "SelectDevices" && msg.signature() == "oa{sv}") {
            const QVariantMap o = options_of(args.at(1));
            // Options the caller left out still show in the line: a missing types or persist_mode
            // prints as 0, a missing restore_token as none.
            say(QStringLiteral("RD SelectDevices %1 types=%2 persist=%3 restore=%4")
                    .arg(in_session())
                    .arg(o.value("types").toUInt())
                    .arg(o.value("persist_mode").toUInt())
                    .arg(o.value("restore_token", "none").toString()));
            answer(msg, bus, request_for(args.at(1)), 0, {});
        } else if (msg.member() == "Start" && msg.signature() == "osa{sv}") {
            say(QStringLiteral("RD Start %1%2").arg(in_session(), refuse ? " refused" : ""));
            if (refuse)
                answer(msg, bus, request_for(args.at(2)), 1, {});
            else
                answer(msg, bus, request_for(args.at(2)), 0,
                       {{"devices", 1u}, {"restore_token", QStringLiteral("restore-%1").arg(++restore_tokens)}});
        } else if (msg.member() == "NotifyKeyboardKeysym" && msg.signature() == "oa{sv}iu") {
            // The keysym is printed in hexadecimal without a prefix, the state in decimal: keysym
            // 65293 with state 1 gives "RD key ff0d 1 in-session".
            say(QStringLiteral("RD key %1 %2 %3")
                    .arg(args.at(2).toInt(), 0, 16)
                    .arg(args.at(3).toUInt())
                    .arg(in_session()));
            // A key event has no request object, so it gets a bare reply and no Response signal.
            bus.send(msg.createReply());
        } else {
            say("unexpected " + msg.member() + " " + msg.signature());
            bus.send(msg.createErrorReply(QDBusError::UnknownMethod, msg.member()));
        }
        return true;
    }

    QString introspect(const QString&) const override { return QStringLiteral("<interface name=\"%1\"/>").arg(iface); }

    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& bus) override
    {
        // Turns the caller's unique bus name into the form used in portal paths: the colon is cut
        // and dots become underscores, so :1.42 becomes 1_42.
        const QString sender = msg.service().mid(1).replace('.', '_');
        // Answers 1 for whatever property is asked, without looking at its name. This comes before
        // the interface checks because such a call carries the Properties interface, which they
        // would turn away.
        if (msg.interface() == "org.freedesktop.DBus.Properties" && msg.member() == "Get") {
            bus.send(msg.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (msg.interface() == remote_iface)
            return remote_desktop(msg, bus, sender);
        if (msg.interface() != iface) {
            bus.send(msg.createErrorReply(QDBusError::UnknownInterface, msg.interface()));
            return true;
        }
        // Each accepted branch fills these in, and the shared end of the method sends them.
        // BindShortcuts leaves results empty.
        QString request;
        QVariantMap results;
        if (msg.member() == "CreateSession" && msg.signature() == "a{sv}") {
            const QVariantMap options = options_of(msg.arguments().at(0));
            say("CreateSession");
            request = QStringLiteral("%1/request/%2/%3").arg(root, sender, options.value("handle_token").toString());
            session =
                QStringLiteral("%1/session/%2/%3").arg(root, sender, options.value("session_handle_token").toString());
            results.insert("session_handle", session);
        } else if (msg.member() == "BindShortcuts" && msg.signature() == "oa(sa{sv})sa{sv}") {
            const QString s = msg.arguments().at(0).value<QDBusObjectPath>().path();
            say("BindShortcuts " + QString(s == session ? "in-session" : "wrong-session:" + s));
            // Const matters here: it selects the reading overloads of beginArray and
            // beginStructure, where a non-const object would pick the writing ones. Each begin
            // needs its matching end for the reader to move on to the next shortcut.
            const QDBusArgument list = msg.arguments().at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap props;
                list.beginStructure();
                list >> id >> props;
                list.endStructure();
                say("shortcut " + id + "|" + props.value("description").toString() + "|" +
                    props.value("preferred_trigger").toString());
            }
            list.endArray();
            // The options are the fourth argument; the third, a string, is not used.
            const QVariantMap options = options_of(msg.arguments().at(3));
            request = QStringLiteral("%1/request/%2/%3").arg(root, sender, options.value("handle_token").toString());
        } else {
            say("unexpected " + msg.member() + " " + msg.signature());
            bus.send(msg.createErrorReply(QDBusError::UnknownMethod, msg.member()));
            return true;
        }
        // The answer goes out before the call's reply: a client watches the
        // request path before calling, and must cope with either order.
        QDBusMessage response =
            QDBusMessage::createTargetedSignal(msg.service(), request, "org.freedesktop.portal.Request", "Response");
        response << uint(0) << results;
        bus.send(response);
        bus.send(msg.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal;
    // The object is registered before the name is claimed, so a client that sees the service
    // appear can call it at once. Claiming the name fails if another process on this bus holds it.
    if (!bus.registerVirtualObject(root, &portal) || !bus.registerService("org.freedesktop.portal.Desktop")) {
        say("cannot register: " + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        // One read may bring several lines. "activate a\nactivate b\n" splits into two commands
        // and an empty last piece, which the prefix test skips.
        for (const QByteArray& line : QByteArray(buf, n).split('\n')) {
            if (!line.startsWith("activate "))
                continue;
            QDBusMessage s = QDBusMessage::createSignal(root, iface, "Activated");
            // Dropping the 9 characters of "activate " leaves the shortcut id; the timestamp is
            // sent as 0 and the options empty.
            s << QVariant::fromValue(QDBusObjectPath(portal.session)) << QString::fromUtf8(line.mid(9)) << qulonglong(0)
              << QVariantMap();
            bus.send(s);
        }
    });
    // Printed after registration has succeeded, so a test can wait for this line before it starts
    // a client.
    say("ready");
    return app.exec();
}
