/*
 * Sends desktop notifications over the D-Bus session bus and runs one stored handler when a click
 * is reported back. The first send on a connected bus also installs the signal listener, which
 * stays for the rest of the run. The handler is looked up at click time, so it may be set or
 * replaced after a notification has gone out.
 */
#include "ui/notification_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QIcon>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include "core/paths.h"
#include "ui/app_icon.h"

namespace {

const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";

// Returns a reference to a static built on first use, so the setter and the listener share one
// handler.
std::function<void()>& clickedHandler() {
    static std::function<void()> handler;
    return handler;
}

// Receives the service's ActionInvoked signal.
class ActionListener : public QObject {
    Q_OBJECT
  public slots:
    void actionInvoked(uint, const QString& key) {
        // "default" must match the action key sent with Notify. The handler is tested first
        // because calling an empty std::function throws.
        if (key == "default" && clickedHandler()) clickedHandler()();
    }
};

void listenForClicks(QDBusConnection& bus) {
    static ActionListener* listener = nullptr;
    // A second listener would make one click run the handler twice.
    if (listener) return;
    listener = new ActionListener;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", listener,
                SLOT(actionInvoked(uint, QString)));
}

// Short: the question is asked on the window thread before a notification.
constexpr int kBusQuestionMs = 300;

bool busAnswersTrue(QDBusConnection& bus, const char* method, const QString& name) {
    QDBusMessage q = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", method);
    q << name;
    // Blocks the caller for at most kBusQuestionMs; an error or timeout gives an invalid reply,
    // which counts as no.
    QDBusReply<bool> r = bus.call(q, QDBus::Block, kBusQuestionMs);
    return r.isValid() && r.value();
}

}  // namespace

bool notificationServiceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    return busAnswersTrue(bus, "NameHasOwner", kService);
}

QString notificationIcon() {
    if (QIcon::hasThemeIcon("parlora")) return "parlora";
    // Not installed (a build tree): the program's own icon, written to the
    // cache again whenever the cache was cleared.
    const QString path = QString::fromStdString(tempDir()) + "/parlora-icon.png";
    // An icon file already there is reused. If saving fails, the empty string goes out and the
    // notification is still sent.
    if (!QFile::exists(path) && !appIcon().pixmap(128, 128).save(path, "PNG")) return {};
    return QUrl::fromLocalFile(path).toString();
}

QString escapeNotificationBody(const QString& body) {
    return body.toHtmlEscaped();
}

void setNotificationClicked(std::function<void()> onClicked) {
    clickedHandler() = std::move(onClicked);
}

bool notifyThroughService(const QString& title, const QString& body, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    listenForClicks(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // desktop-entry ties the notification to parlora.desktop in the
    // desktop's history and settings.
    const QVariantMap hints{{"desktop-entry", QString("parlora")}};
    // The order and types are fixed by the Notify call, hence the explicit uint and int. The 0
    // asks for a new notification instead of replacing an earlier one, and the actions list pairs
    // a key with its label.
    call << QString("Parlora") << uint(0) << notificationIcon() << title
         << escapeNotificationBody(body) << QStringList{"default", "打开"} << hints
         << int(timeoutMs);
    // True means only that the message was queued, not that it was shown.
    return bus.send(call);
}

#include "notification_service.moc"
