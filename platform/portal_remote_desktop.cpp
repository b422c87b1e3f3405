#include "platform/portal_remote_desktop.h"

#include "platform/logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vell {

namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_interface = "org.freedesktop.portal.RemoteDesktop";
constexpr uint device_keyboard = 1;
constexpr uint persist_until_revoked = 2;

QString read_token(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QString::fromUtf8(buf, int(n)).trimmed() : QString();
}

bool write_token(const std::string& path, const QString& token)
{
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const QByteArray data = token.toUtf8();
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

PortalRemoteDesktop::PortalRemoteDesktop(const QDBusConnection& bus, std::string token_file, QObject* parent)
    : QObject(parent), bus_(bus), token_file_(std::move(token_file))
{
}

QString PortalRemoteDesktop::next_token()
{
    return QStringLiteral("vellichorandium_rd%1_%2").arg(::getpid()).arg(++tokens_);
}

QString PortalRemoteDesktop::request_path(const QString& token) const
{
    QString sender = bus_.baseService().mid(1).replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRemoteDesktop::watch_request(const QString& path)
{
    if (!watched_.isEmpty())
        bus_.disconnect(portal_service, watched_, "org.freedesktop.portal.Request", "Response", this,
                        SLOT(on_response(uint, QVariantMap)));
    watched_ = path;
    bus_.connect(portal_service, path, "org.freedesktop.portal.Request", "Response", this,
                 SLOT(on_response(uint, QVariantMap)));
}

void PortalRemoteDesktop::fail(const QString& why)
{
    pending_.reset();
    if (step_ == step::failed)
        return;
    step_ = step::failed;
    qCWarning(lcCommands) << "no keys through the RemoteDesktop portal:" << why;
    emit unavailable(why);
}

void PortalRemoteDesktop::press(const KeyCombo& combo)
{
    switch (step_) {
    case step::failed:
        QMetaObject::invokeMethod(
            this, [this] { emit unavailable(QStringLiteral("refused before")); }, Qt::QueuedConnection);
        return;
    case step::ready:
        pending_ = combo;
        send_keys();
        return;
    case step::idle: break;
    default: // a session is being opened: the latest pick is pasted when it is
        pending_ = combo;
        return;
    }
    pending_ = combo;
    if (!bus_.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { fail("no session bus"); }, Qt::QueuedConnection);
        return;
    }
    step_ = step::creating;
    const QString token = next_token();
    call("CreateSession", {QVariantMap{{"handle_token", token}, {"session_handle_token", next_token()}}},
         request_path(token));
}

void PortalRemoteDesktop::call(const QString& method, const QList<QVariant>& args, const QString& expected_request)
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
        if (const QString path = reply.value().path(); step_ == at && path != watched_)
            watch_request(path);
    });
}

void PortalRemoteDesktop::on_response(uint code, const QVariantMap& results)
{
    if (code != 0) {
        // The user declined, or the desktop refused the saved permission.
        fail(QStringLiteral("the desktop answered %1").arg(code));
        return;
    }
    if (step_ == step::creating) {
        const QVariant handle = results.value("session_handle");
        session_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                               : handle.toString();
        if (session_.isEmpty()) {
            fail("no session");
            return;
        }
        step_ = step::selecting;
        const QString token = next_token();
        QVariantMap options{{"handle_token", token},
                            {"types", device_keyboard},
                            {"persist_mode", persist_until_revoked}};
        if (const QString saved = read_token(token_file_); !saved.isEmpty())
            options.insert("restore_token", saved);
        call("SelectDevices", {QVariant::fromValue(QDBusObjectPath(session_)), options}, request_path(token));
    } else if (step_ == step::selecting) {
        step_ = step::starting;
        const QString token = next_token();
        call("Start", {QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap{{"handle_token", token}}},
             request_path(token));
    } else if (step_ == step::starting) {
        if (!(results.value("devices").toUInt() & device_keyboard)) {
            fail("no keyboard granted");
            return;
        }
        // A token is good for one restore: the new one replaces it.
        if (const QString token = results.value("restore_token").toString(); !token.isEmpty()) {
            if (!write_token(token_file_, token))
                qCWarning(lcFiles) << "cannot keep the RemoteDesktop permission in" << token_file_.c_str();
        }
        step_ = step::ready;
        send_keys();
    }
}

void PortalRemoteDesktop::send_keys()
{
    if (!pending_)
        return;
    const KeyCombo combo = *std::exchange(pending_, std::nullopt);
    const xkb_keysym_t key = xkb_keysym_from_name(combo.key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (key == XKB_KEY_NoSymbol) {
        emit unavailable(QStringLiteral("no such key"));
        return;
    }
    std::vector<int> mods;
    if (combo.ctrl)
        mods.push_back(XKB_KEY_Control_L);
    if (combo.shift)
        mods.push_back(XKB_KEY_Shift_L);
    if (combo.alt)
        mods.push_back(XKB_KEY_Alt_L);
    if (combo.super)
        mods.push_back(XKB_KEY_Super_L);
    // Sent one after the other without waiting, releases included: the bus
    // keeps their order, and nothing is left pressed if we go away after.
    auto key_event = [this](int sym, uint state) {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(portal_service, portal_path, portal_interface, "NotifyKeyboardKeysym");
        msg.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap(), sym, state});
        bus_.asyncCall(msg);
    };
    for (int m : mods)
        key_event(m, 1);
    key_event(int(key), 1);
    key_event(int(key), 0);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        key_event(*it, 0);
    emit sent();
}

} // namespace vell
