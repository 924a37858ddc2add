#include "ui/notification_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace {

const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";

std::function<void()>& clickedHandler() {
    static std::function<void()> handler;
    return handler;
}

// Receives the service's ActionInvoked signal.
class ActionListener : public QObject {
    Q_OBJECT
  public slots:
    void actionInvoked(uint, const QString& key) {
        if (key == "default" && clickedHandler()) clickedHandler()();
    }
};

void listenForClicks(QDBusConnection& bus) {
    static ActionListener* listener = nullptr;
    if (listener) return;
    listener = new ActionListener;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", listener,
                SLOT(actionInvoked(uint, QString)));
}

}  // namespace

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
    call << QString("Parlora") << uint(0) << QString("parlora") << title
         << escapeNotificationBody(body) << QStringList{"default", "打开"} << QVariantMap()
         << int(timeoutMs);
    return bus.send(call);
}

#include "notification_service.moc"
