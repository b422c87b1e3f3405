/*
 * Opens a portal session step by step and then sends key events through it. The first press()
 * stores its combination and calls CreateSession; each good reply reaches on_response(), which
 * uses step_ to tell what was answered and makes the next call, SelectDevices and then Start. Once
 * Start grants a keyboard, send_keys() sends the stored combination, and later presses go straight
 * there. Refusals and failed requests end in fail(), and nothing leaves the failed step again.
 */
#include "platform/portal_remote_desktop.h"

#include "platform/logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMetaObject>

#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vell {

namespace {

constexpr const char* portal_interface = "org.freedesktop.portal.RemoteDesktop";
constexpr uint device_keyboard = 1;
constexpr uint persist_until_revoked = 2;

QString read_token(const std::string& path)
{
    // A missing file, an unreadable one or a symbolic link gives an empty token, which
    // on_response() treats as having none saved.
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
    // The token is written beside the real file and renamed over it, so the old token stays in
    // place until the new one is complete. The fsync() comes before the rename so that the new
    // name does not point to unwritten data after a crash.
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
    : QObject(parent), requests_(bus, portal_interface, "vellichorandium_rd"), token_file_(std::move(token_file))
{
    connect(&requests_, &PortalRequests::response, this, &PortalRemoteDesktop::on_response);
    connect(&requests_, &PortalRequests::failed, this, &PortalRemoteDesktop::fail);
}

void PortalRemoteDesktop::fail(const QString& why)
{
    // Dropped even when already failed, so no combination waits for a session that will not come.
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
        // Queued, so the caller gets the signal after press() has returned, as it does for the
        // other asynchronous endings.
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
    if (!requests_.bus().isConnected()) {
        QMetaObject::invokeMethod(
            this, [this] { fail("no session bus"); }, Qt::QueuedConnection);
        return;
    }
    step_ = step::creating;
    // The same token goes into the options and to call(), which ties the reply to this request.
    // The session gets a token of its own.
    const QString token = requests_.next_token();
    requests_.call("CreateSession",
                   {QVariantMap{{"handle_token", token}, {"session_handle_token", requests_.next_token()}}}, token);
}

void PortalRemoteDesktop::on_response(uint code, const QVariantMap& results)
{
    if (code != 0) {
        // The user declined, or the desktop refused the saved permission.
        fail(QStringLiteral("the desktop answered %1").arg(code));
        return;
    }
    // A reply with code 0 in any other step changes nothing.
    if (step_ == step::creating) {
        session_ = PortalRequests::session_handle(results);
        if (session_.isEmpty()) {
            fail("no session");
            return;
        }
        step_ = step::selecting;
        const QString token = requests_.next_token();
        QVariantMap options{{"handle_token", token},
                            {"types", device_keyboard},
                            {"persist_mode", persist_until_revoked}};
        if (const QString saved = read_token(token_file_); !saved.isEmpty())
            options.insert("restore_token", saved);
        requests_.call("SelectDevices", {QVariant::fromValue(QDBusObjectPath(session_)), options}, token);
    } else if (step_ == step::selecting) {
        step_ = step::starting;
        const QString token = requests_.next_token();
        requests_.call(
            "Start", {QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap{{"handle_token", token}}},
            token);
    } else if (step_ == step::starting) {
        // The granted devices are a bit mask: 1 or 3 includes the keyboard, 2 does not. A missing
        // entry reads as 0 and is refused too.
        if (!(results.value("devices").toUInt() & device_keyboard)) {
            fail("no keyboard granted");
            return;
        }
        // A token is good for one restore: the new one replaces it.
        if (const QString token = results.value("restore_token").toString(); !token.isEmpty()) {
            // Failing to save costs only the stored permission; this session still works, so it is
            // logged and the keys are sent.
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
    // Taking the combination out leaves pending_ empty, so it is sent once.
    const KeyCombo combo = *std::exchange(pending_, std::nullopt);
    // Ignoring case, the lookup prefers the lower-case keysym: "V" gives v, and Shift is pressed
    // only when combo.shift asks for it.
    const xkb_keysym_t key = xkb_keysym_from_name(combo.key.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (key == XKB_KEY_NoSymbol) {
        // Unlike fail(), this leaves the step at ready, so a later press with a known key still
        // works.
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
        // The portal expects a signed keysym and an unsigned state, and Qt picks the D-Bus types
        // from the C++ ones, hence the int casts.
        msg.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap(), sym, state});
        requests_.bus().asyncCall(msg);
    };
    // Modifiers go down first and come up last, in reverse. Ctrl+Shift+V sends Control 1, Shift 1,
    // v 1, v 0, Shift 0, Control 0.
    for (int m : mods)
        key_event(m, 1);
    key_event(int(key), 1);
    key_event(int(key), 0);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        key_event(*it, 0);
    // The calls have been handed to the bus by now; their replies are not waited for.
    emit sent();
}

} // namespace vell
