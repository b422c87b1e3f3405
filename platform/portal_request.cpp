#include "platform/portal_request.h"

#include "platform/logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

#include <utility>

namespace vell {

namespace {

constexpr const char* request_interface = "org.freedesktop.portal.Request";

} // namespace

PortalRequests::PortalRequests(const QDBusConnection& bus, QString interface, QString token_stem, QObject* parent)
    : QObject(parent), bus_(bus), interface_(std::move(interface)), token_stem_(std::move(token_stem))
{
}

QString PortalRequests::next_token()
{
    return QStringLiteral("%1%2_%3").arg(token_stem_).arg(::getpid()).arg(++tokens_);
}

// Where the portal puts the request object for a call made with this token.
QString PortalRequests::request_path(const QString& token) const
{
    QString sender = bus_.baseService().mid(1).replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequests::watch(const QString& path)
{
    if (!watched_.isEmpty())
        bus_.disconnect(portal_service, watched_, request_interface, "Response", this,
                        SLOT(on_response(uint, QVariantMap)));
    watched_ = path;
    qCDebug(lcCommands) << "waiting for the portal's answer on" << path;
    bus_.connect(portal_service, path, request_interface, "Response", this, SLOT(on_response(uint, QVariantMap)));
}

void PortalRequests::call(const QString& method, const QList<QVariant>& args, const QString& token)
{
    watch(request_path(token));
    const int at = ++calls_;
    answered_ = false;
    QDBusMessage msg = QDBusMessage::createMethodCall(portal_service, portal_path, interface_, method);
    msg.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(msg), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, at](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            emit failed(method + ": " + reply.error().message());
            return;
        }
        // Portals older than the request-path rule answer on a path of their
        // own. The answer may also have come before this reply did, and the
        // next call be under way: then there is nothing left to watch here.
        if (const QString path = reply.value().path(); at == calls_ && !answered_ && path != watched_)
            watch(path);
    });
}

void PortalRequests::on_response(uint code, const QVariantMap& results)
{
    qCDebug(lcCommands) << "portal answered" << code << results.keys();
    answered_ = true;
    emit response(code, results);
}

QString PortalRequests::session_handle(const QVariantMap& results)
{
    const QVariant handle = results.value("session_handle");
    return handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                       : handle.toString();
}

} // namespace vell
