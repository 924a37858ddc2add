// Notifications on a desktop without a tray go through the session's
// notification service: a private bus with a stand-in service records them.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QtTest/QTest>

#include "core/registries.h"
#include "tests/ui/chat_test_support.h"
#include "ui/notification_service.h"
#include "ui/tray.h"

namespace {

// Starts a private D-Bus daemon, points the session bus address at it and checks what
// showSystemNotification sends there. The suite setup runs before the application connects,
// because Qt keeps its first session bus connection. Each test then registers a fake service over
// a second connection; its calls vector collects the Notify arguments the tests read. All traffic
// is asynchronous, so the tests spin the event loop before they check.
const char* kPath = "/org/freedesktop/Notifications";
// Serves both as the service name to register and as the interface of the signal sent back.
const char* kIface = "org.freedesktop.Notifications";

// Answers Notify calls and keeps their arguments.
class FakeNotifications : public QDBusVirtualObject {
  public:
    std::vector<QList<QVariant>> calls;
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        // Returning false leaves other methods unhandled, and Qt answers them with an error.
        if (m.member() != "Notify") return false;
        calls.push_back(m.arguments());
        // The reply is the notification id: the count so far, so the first call gets 1.
        bus.send(m.createReply(QVariantList{uint(calls.size())}));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

class NotifyServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The bus must be in place before the program first asks for it.
        daemon_ = new QProcess;
        // With --nofork the daemon stays our direct child, so kill() reaches it; the address
        // arrives on its standard output.
        daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_->waitForStarted(3000) && daemon_->waitForReadyRead(3000))
            address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        if (!address_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        ensureGuiApp();
    }
    static void TearDownTestSuite() {
        daemon_->kill();
        daemon_->waitForFinished(3000);
        delete daemon_;
    }
    void SetUp() override {
        if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "the session bus was opened before the private one existed";
        // A named connection of its own makes the fake service a separate peer from the program's
        // session bus connection.
        server_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, "fake-notifications"));
        ASSERT_TRUE(server_->registerService(kIface));
        ASSERT_TRUE(server_->registerVirtualObject(kPath, &fake_));
        g_trayAdded = false;
        g_notify = true;
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no connection to undo.
        if (!server_) return;
        server_->unregisterObject(kPath);
        server_->unregisterService(kIface);
        QDBusConnection::disconnectFromBus("fake-notifications");
        g_notify = true;
    }

    static QProcess* daemon_;
    static QString address_;
    std::unique_ptr<QDBusConnection> server_;
    FakeNotifications fake_;
};
QProcess* NotifyServiceTest::daemon_ = nullptr;
QString NotifyServiceTest::address_;

TEST_F(NotifyServiceTest, WithoutATrayNotificationsReachTheService) {
    showSystemNotification(std::string(70, 't'), "新消息 <b>&</b> " + std::string(300, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.calls.size() == 1; }, 3000));
    const QList<QVariant>& a = fake_.calls[0];
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a[0].toString(), "Parlora");
    EXPECT_EQ(a[3].toString(), QString(63, 't'));  // title cut to 63
    const QString body = a[4].toString();
    EXPECT_TRUE(body.startsWith("新消息 &lt;b&gt;&amp;&lt;/b&gt; xxx")) << body.toStdString();
    // The prefix takes 13 of the 255 characters: 3 + 1 for the word and space, 3 + 1 + 4 for the
    // marked-up ampersand, 1 for the last space. That leaves 242.
    EXPECT_EQ(body.count('x'), 255 - 13);  // the text cut to 255 before escaping
    EXPECT_EQ(a[7].toInt(), 5000);
}

TEST_F(NotifyServiceTest, SwitchedOffSendsNothing) {
    g_notify = false;
    showSystemNotification("Parlora", "消息通知已开启");
    // A call that never comes can't be waited for, so the loop gets time to deliver one.
    QTest::qWait(200);
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(NotifyServiceTest, ClickingTheNotificationRunsTheHandler) {
    int clicked = 0;
    setNotificationClicked([&] { ++clicked; });
    showSystemNotification("Parlora", "你好");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.calls.size() == 1; }, 3000));
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kIface, "ActionInvoked");
    // Id 1 is what the fake service answered to this test's first Notify.
    signal << uint(1) << QString("default");
    server_->send(signal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked == 1; }, 3000));
    // The handler refers to the local counter, so it must not outlive this test.
    setNotificationClicked(nullptr);
}

}  // namespace
