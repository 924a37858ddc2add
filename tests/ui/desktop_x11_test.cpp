// The desktop program under a real X display with a window manager: closing
// without a tray, coming back where it was left, notifications through the
// desktop's service even with a tray, a second start from a launcher, and
// what a screen reader is told through Qt's accessibility bridge.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QWindow>
#include <QtTest/QTest>

#include "app/startup.h"
#include "core/registries.h"
#include "core/toast.h"
#include "platform/single_instance.h"
#include "platform/x11_atom.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/main_test_support.h"
#include "tests/ui/x11_session.h"
#include "ui/main_window.h"
#include "ui/tray.h"
#include "ui/window_activation.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr uint32_t kNormal = 1, kIconic = 3;

// Null until the suite is set up. If the session reports an error, the pointer stays set and
// SetUp() skips each test with that text.
X11Session* g_x = nullptr;

class DesktopX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!g_x) {
            g_x = new X11Session;  // for the whole run: the application stays on it
            if (g_x->error().empty()) {
                // Qt picks its platform plugin when the application is constructed, so this has to
                // be set before ensureGuiApp().
                qputenv("QT_QPA_PLATFORM", "xcb");
                ensureGuiApp();
                g_x->registerNotificationService();
            }
        }
    }
    void SetUp() override {
        if (!g_x->error().empty()) GTEST_SKIP() << "no test display: " << g_x->error();
        initTheme(96);
        g_myCid = kOwnCid;
        g_myName.set("测试员");
        g_notify = true;
        // Both hints are shown once per run. Clearing the flags lets each test see a first close
        // again.
        g_trayHintShown = false;
        g_minimizeHintShown = false;
        g_x->notifications().calls.clear();
    }
    void TearDown() override {
        // Teardown also runs after a skipped setup, when there is no window to take down.
        if (!g_main) return;
        removeTrayIcon();
        destroyMainWindow();
        g_x->stopTray();
    }
    void openMain() {
        createMainWindow({});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g_main, kWaitMs));
    }
    static xcb_window_t win() { return static_cast<xcb_window_t>(g_main->winId()); }
    // Asks the X server for the state the window manager recorded, not Qt for its own view. Gives
    // false if the state is not reached within kWaitMs.
    static bool waitState(uint32_t state) {
        return QTest::qWaitFor([&] { return g_x->wmState(win()) == state; }, kWaitMs);
    }
    // The notifications the stand-in service received, by body.
    static std::vector<QString> notifiedBodies() {
        std::vector<QString> bodies;
        // Notify carries the application name, replaced id, icon, summary and body in that order,
        // so the body is argument 4.
        for (const auto& call : g_x->notifications().calls) bodies.push_back(call[4].toString());
        return bodies;
    }
    // Moves and sizes the window as the user would, through the window manager.
    static void userMovesTo(int x, int y, int w, int h) {
        // The first data word comes to 0x2F01: gravity 1, bits 8 to 11 marking all four values as
        // present, and source 2 from bit 12 up.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = win();
        ev.type = x11Atom(g_x->connection(), "_NET_MOVERESIZE_WINDOW");
        // NorthWest gravity, x y w h given, from a pager (the user).
        ev.data.data32[0] = 1 | (0xf << 8) | (2 << 12);
        ev.data.data32[1] = static_cast<uint32_t>(x);
        ev.data.data32[2] = static_cast<uint32_t>(y);
        ev.data.data32[3] = static_cast<uint32_t>(w);
        ev.data.data32[4] = static_cast<uint32_t>(h);
        // The request goes to the root window with the substructure masks, because that is where a
        // window manager listens. Sent to the window itself, it would reach the program instead.
        xcb_send_event(g_x->connection(), 0, g_x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        // xcb buffers requests, so without the flush the message could stay in this process while
        // the test waits for its effect.
        xcb_flush(g_x->connection());
    }
    TempHome home_;
};

TEST_F(DesktopX11, ClosingWithoutATrayMinimizesAndSaysSoOnce) {
    openMain();
    ASSERT_FALSE(trayIconShown());
    g_main->close();
    ASSERT_TRUE(waitState(kIconic)) << "the window should be iconified, not hidden";
    EXPECT_TRUE(g_main->isVisible());  // still in the taskbar
    ASSERT_TRUE(QTest::qWaitFor([] { return notifiedBodies().size() == 1; }, kWaitMs));
    EXPECT_EQ(notifiedBodies()[0], QString(kMinimizedHint));

    restoreMainWindow();
    ASSERT_TRUE(waitState(kNormal));
    g_main->close();
    // The absence of a second notification cannot be polled for, so the test gives one a fixed
    // time to arrive before counting.
    QTest::qWait(300);
    EXPECT_EQ(notifiedBodies().size(), 1u) << "the hint comes once per run";
}

TEST_F(DesktopX11, WithoutATrayAMaximizedWindowComesBackMaximized) {
    openMain();
    ASSERT_FALSE(trayIconShown());
    const QSize normal = g_main->size();
    g_main->showMaximized();
    // The window manager has maximized it once the size follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_main->size() != normal; }, kWaitMs));
    // The size may still be changing when it first differs from the normal one. The pause lets it
    // settle before it becomes the reference.
    QTest::qWait(200);
    const QSize big = g_main->size();
    g_main->close();
    ASSERT_TRUE(waitState(kIconic));
    restoreMainWindow();
    ASSERT_TRUE(waitState(kNormal));
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_main->size() == big; }, 3000))
        << "came back at " << g_main->width() << "x" << g_main->height();
    EXPECT_TRUE(g_main->isMaximized());
}

TEST_F(DesktopX11, CtrlQQuitsFromTheWindow) {
    openMain();
    bool quit = false;
    // The exit action is replaced by one that sets a flag, so the shortcut can be tested without
    // ending the test process.
    setTrayExit([&] { quit = true; });
    // A window shortcut fires only while its window is active, so the key is held back until
    // activation is confirmed.
    g_main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(g_main, kWaitMs));
    QTest::keyClick(g_main->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(g_exiting);
    // SetUp() does not touch these two flags, so they are put back here for the tests that follow.
    // The exit action must be replaced as well, because it refers to a local variable of this
    // test.
    g_exiting = false;
    g_running = true;
    setTrayExit([] {});
}

TEST_F(DesktopX11, WithATrayCloseHidesAndTheWindowComesBackWhereItWas) {
    ASSERT_TRUE(g_x->startTray());
    openMain();
    ASSERT_TRUE(QTest::qWaitFor([] { return trayIconShown(); }, kWaitMs))
        << "the icon never docked";
    userMovesTo(251, 191, 1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_main->size() == QSize(1000, 700); }, kWaitMs));
    // The wait above watches only the size. The pause gives the position time to follow before it
    // is recorded.
    QTest::qWait(200);
    const QRect before = g_main->frameGeometry();

    g_main->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_main->isVisible(); }, kWaitMs));
    restoreMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g_main, kWaitMs));
    // The frame geometry includes the title bar and borders, so a window that comes back shifted
    // by its decoration would fail here even with the right inner size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_main->frameGeometry() == before; }, 3000))
        << "came back at " << g_main->frameGeometry().x() << "," << g_main->frameGeometry().y()
        << " " << g_main->width() << "x" << g_main->height() << ", left at " << before.x() << ","
        << before.y();

    // The first-close hint went to the desktop's service, not a tray balloon.
    ASSERT_TRUE(QTest::qWaitFor([] { return notifiedBodies().size() == 1; }, kWaitMs));
    EXPECT_EQ(notifiedBodies()[0].toStdString(), "已常驻系统托盘，右键托盘图标可打开或退出");
}

TEST_F(DesktopX11, WithATrayButNoNotificationServiceTheHintIsATrayBalloon) {
    g_x->unregisterNotificationService();
    ASSERT_TRUE(g_x->startTray());
    openMain();
    ASSERT_TRUE(QTest::qWaitFor([] { return trayIconShown(); }, kWaitMs));
    g_main->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return !g_main->isVisible(); }, kWaitMs));
    // QBalloonTip is a private Qt class, so the balloon can only be recognised by its class name
    // among the top-level widgets.
    auto balloonShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip")
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(balloonShown, kWaitMs)) << "the window vanished without a hint";
    EXPECT_TRUE(g_x->notifications().calls.empty());
    // The session is shared by the run, so the service has to be back before another test expects
    // notifications.
    g_x->registerNotificationService();
}

TEST_F(DesktopX11, WithATrayMessageNotificationsGoToTheService) {
    ASSERT_TRUE(g_x->startTray());
    openMain();
    ASSERT_TRUE(QTest::qWaitFor([] { return trayIconShown(); }, kWaitMs));
    showSystemNotification("小王", "晚上一起吃饭？");
    ASSERT_TRUE(QTest::qWaitFor([] { return notifiedBodies().size() == 1; }, kWaitMs));
    const QList<QVariant>& call = g_x->notifications().calls[0];
    EXPECT_EQ(call[3].toString().toStdString(), "小王");
    // Argument 6 is a nested map, which QtDBus delivers still packed in a QDBusArgument, so it
    // needs the cast before its keys can be read.
    const QVariantMap hints = qdbus_cast<QVariantMap>(call[6].value<QDBusArgument>());
    EXPECT_EQ(hints.value("desktop-entry").toString().toStdString(), "parlora");
    // The icon resolves: a theme name, or a file that exists.
    const QString icon = call[2].toString();
    ASSERT_FALSE(icon.isEmpty());
    // Only a file URL can be checked for existence here. A theme name just has to be non-empty.
    if (icon.startsWith("file://")) {
        EXPECT_TRUE(QFile::exists(QUrl(icon).toLocalFile())) << icon.toStdString();
    }
}

TEST_F(DesktopX11, ASecondStartFromALauncherEndsItsStartupAndRaisesTheFirst) {
    static char name[] = "parlora";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(runStartup(1, argv, [] { raiseForRequest(takeActivationToken()); }));
    openMain();
    // The window starts hidden so that its being visible later shows that the second start raised
    // it. Startup messages gathered so far are dropped for the same reason.
    g_main->hide();
    g_x->takeStartupMessages();

    // A startup id ends in _TIME and an X timestamp. With a server time of 5000 it reads
    // parlora-launch-1_TIME5000, and the current time keeps the activation from looking older than
    // earlier user input.
    const std::string id = "parlora-launch-1_TIME" + std::to_string(g_x->serverTime());
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESKTOP_STARTUP_ID", QString::fromStdString(id));
    env.insert("QT_QPA_PLATFORM", "xcb");
    second.setProcessEnvironment(env);
    second.start(PARLORA_DESKTOP_BIN, {});
    // Polling keeps this process's event loop turning, so the first instance can respond while the
    // second runs. A blocking wait on the process would prevent that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([] { return g_main->isVisible(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return g_x->activeWindow() == win(); }, kWaitMs));
    EXPECT_EQ(g_x->stringProperty(win(), "_NET_STARTUP_ID"), id);
    std::vector<std::string> messages;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Messages are collected across polls, since one taken in an earlier round would
            // otherwise be lost to the check below.
            for (std::string& m : g_x->takeStartupMessages()) messages.push_back(m);
            return !messages.empty();
        },
        kWaitMs));
    EXPECT_EQ(messages[0], "remove: ID=\"" + id + "\"");
}

// Stands in for the accessibility bus launcher: it names the session bus as
// the accessibility bus, which is all Qt's bridge needs to turn active.
class FakeA11yBus : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        // False leaves other calls unhandled, so QtDBus answers them with an error. A virtual
        // object has no return value to pass on, so the reply to GetAddress is sent by hand.
        if (m.member() != "GetAddress") return false;
        bus.send(m.createReply(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

// What assistive technology is told, as (event, name of the element).
std::vector<std::pair<QAccessible::Event, std::string>> g_heard;

void hear(QAccessibleEvent* e) {
    // The name is stored at once, because the event and its interface need not outlive this call.
    g_heard.emplace_back(e->type(), nameOf(e->accessibleInterface()));
}

// Looks for an exact pair anywhere in the record, so order and repeats do not matter. Tests clear
// the record before the step they want to observe.
bool heard(QAccessible::Event type, const std::string& name) {
    return std::find(g_heard.begin(), g_heard.end(), std::pair(type, name)) != g_heard.end();
}

// Under a screen reader a listener hears the painted lists change and the
// keyboard's cursor move through them.
TEST_F(DesktopX11, AssistiveTechnologyHearsTheCursorAndTheChanges) {
    // The bridge turns on without asking whether a screen reader runs: this
    // process would have to answer that call while it waits for the answer.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    FakeA11yBus fake;
    QDBusConnection launcher = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "a11y-bus-launcher");
    // The object is registered before the service name, so a caller that finds the name also finds
    // something to answer it.
    ASSERT_TRUE(launcher.registerVirtualObject("/org/a11y/bus", &fake));
    ASSERT_TRUE(launcher.registerService("org.a11y.Bus"));
    openMain();
    QAccessible::installUpdateHandler(hear);
    // Qt drops accessibility updates while accessibility is inactive, so nothing done before this
    // point could be relied on to reach the handler.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs));
    g_heard.clear();
    g_usersUi.push_back(testUser(kPeerCid, "小王", "10.77.0.12"));
    g_userList->refresh();
    EXPECT_TRUE(heard(QAccessible::ObjectReorder, "会话列表"));
    g_main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(g_main, kWaitMs));
    g_userList->setFocus(Qt::TabFocusReason);
    // End moves the cursor to the last row, which is the user just added.
    QTest::keyClick(g_userList, Qt::Key_End);
    EXPECT_TRUE(heard(QAccessible::Focus, "小王"));

    auto* m = new Msg;
    m->cid = kPeerCid;
    m->name = "小王";
    m->text = "你好";
    m->mid = "m-heard-1";
    // The list holds plain pointers. The message stays allocated until freeStoredMessages() at the
    // end of the test.
    g_msgs.push_back(m);
    g_heard.clear();
    g_chat->layoutChat();
    EXPECT_TRUE(heard(QAccessible::ObjectReorder, "聊天记录"));
    g_chat->setFocus(Qt::TabFocusReason);
    // A message is announced as sender, full-width colon and text, so 小王 and 你好 give 小王：你好.
    EXPECT_TRUE(heard(QAccessible::Focus, "小王：你好"));
    showToast("已复制");
    EXPECT_TRUE(QTest::qWaitFor([] { return heard(QAccessible::Alert, "已复制"); }, kWaitMs));
    QAccessible::installUpdateHandler(nullptr);
    // The fake is a local object registered by address, so it must be unregistered before it goes
    // out of scope.
    launcher.unregisterObject("/org/a11y/bus");
    QDBusConnection::disconnectFromBus("a11y-bus-launcher");
    freeStoredMessages();
    g_usersUi.clear();
}

}  // namespace
