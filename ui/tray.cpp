/*
 * Keeps one tray icon on the main window and routes what the user does with it: a click restores
 * the window, and a menu choice becomes a TrayCommand that runTrayCommand carries out.
 * Notifications leave from here too; the conversation of the last one is remembered in
 * g_notifiedConv, so that a later click on the balloon can open it. The icon object is created
 * once and afterwards only shown or hidden, while g_trayAdded caches whether it really sits in a
 * tray.
 */
#include "ui/tray.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "conversations/store.h"
#include "core/autostart.h"
#include "core/registries.h"
#include "core/settings.h"
#include "core/text.h"
#include "ui/app_icon.h"
#include "ui/diag_window.h"
#include "ui/dialogs.h"
#include "ui/gate.h"
#include "ui/main_window.h"
#include "ui/message_edit.h"
#include "ui/notification_service.h"
#include "ui/theme.h"
#include "ui/window_activation.h"

bool g_trayAdded = false;
// menu.exec() runs its own event loop, so a second context request can arrive while the menu is
// up; this flag turns it away.
bool g_trayMenuOpen = false;

namespace {

// The conversation the last notification was about; empty for other notices.
std::string g_notifiedConv;

// Owned by the main window; cleared with it.
QPointer<QSystemTrayIcon> g_tray;
// The default just leaves the event loop with code 0; setTrayExit replaces it.
std::function<void()> g_exitNow = [] { QApplication::exit(0); };

// Start at login and the network diagnostics.
void addNetworkTrayItems(QMenu& menu) {
    QAction* autostart = menu.addAction("开机自动启动");
    autostart->setData(int(TrayCommand::Autostart));
    autostart->setCheckable(true);
    // The menu is built anew for each opening, so the tick shows the setting as it is at that
    // moment.
    autostart->setChecked(autostartEnabled());
    menu.addAction("网络诊断")->setData(int(TrayCommand::Diagnostics));
}

}  // namespace

bool switchAutostart(bool on, QWidget* owner) {
    // Asking for the state already in force counts as success and writes nothing.
    if (on == autostartEnabled()) return true;
    if (setAutostart(on, ownProgramPath())) return true;
    showErrorBox(owner, "无法" + std::string(on ? "写入 " : "删除 ") + autostartPath());
    return false;
}

QIcon trayIconFor(int unread) {
    if (unread <= 0) return appIcon();
    // Painting on the pixmap detaches it from the application icon, which stays without a badge.
    // The circle starts at 26 and is 38 wide, so it ends at 64, the right edge of a full-size
    // picture.
    QPixmap picture = appIcon().pixmap(64, 64);
    QPainter p(&picture);
    preparePainter(p);
    const QRectF badge(26, 0, 38, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(colours::badge);
    p.drawEllipse(badge);
    QFont font = g_fontBold;
    // Three characters need the smaller font: 99 is drawn as "99" at 24 pixels, 100 as "99+" at
    // 16.
    font.setPixelSize(unread > 99 ? 16 : 24);
    p.setFont(font);
    p.setPen(colours::white);
    p.drawText(badge, Qt::AlignCenter,
               unread > 99 ? QStringLiteral("99+") : QString::number(unread));
    p.end();
    return QIcon(picture);
}

QString trayToolTipFor(int unread) {
    // The tooltip gives the exact number where the badge stops: 150 unread shows "99+" on the icon
    // and 150 here.
    return unread > 0 ? QStringLiteral("Parlora · %1 条未读消息").arg(unread)
                      : QStringLiteral("Parlora");
}

void showUnreadOnTray(int unread) {
    // The count last shown is kept as a property of the icon object and so disappears with it. A
    // new icon has no such property, which reads as 0 and matches the plain icon it starts with.
    if (!g_tray || g_tray->property("unread").toInt() == unread) return;
    g_tray->setProperty("unread", unread);
    g_tray->setIcon(trayIconFor(unread));
    g_tray->setToolTip(trayToolTipFor(unread));
}

// The function must not be empty, as the exit command calls it without a test and an empty
// std::function throws.
void setTrayExit(std::function<void()> exitNow) {
    g_exitNow = std::move(exitNow);
}

void addTrayIcon() {
    // Without a main window there is no owner for the icon. If an earlier call found no tray, the
    // flag is still false and a later call gets through to try again.
    if (g_trayAdded || !g_main) return;
    if (!g_tray) {
        g_tray = new QSystemTrayIcon(appIcon(), g_main);
        g_tray->setToolTip("Parlora");
        // The icon is also the context object, so both connections end with it. They are made only
        // on creation; showing a hidden icon again does not double them.
        QObject::connect(g_tray, &QSystemTrayIcon::activated, g_tray, &onTrayActivated);
        QObject::connect(g_tray, &QSystemTrayIcon::messageClicked, g_tray,
                         &openNotifiedConversation);
    }
    // Shown even without a tray: Qt docks it whenever one appears, also a
    // tray that starts or restarts later.
    g_tray->show();
    g_trayAdded = trayIconShown();
}

bool trayIconShown() {
    // isVisible() only tells that show() was called, also on a desktop without a tray, hence the
    // separate question whether a tray exists.
    g_trayAdded = g_tray && g_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
    return g_trayAdded;
}

void removeTrayIcon() {
    if (g_tray) g_tray->hide();
    g_trayAdded = false;
}

void onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        restoreMainWindow();
        return;
    }
    if (reason != QSystemTrayIcon::Context || g_trayMenuOpen) return;
    g_trayMenuOpen = true;
    QMenu menu;
    menu.addAction("打开主页面")->setData(int(TrayCommand::Open));
    QAction* notify = menu.addAction("消息通知");
    notify->setData(int(TrayCommand::Notifications));
    notify->setCheckable(true);
    notify->setChecked(g_notify);
    addNetworkTrayItems(menu);
    menu.addSeparator();
    menu.addAction("退出程序")->setData(int(TrayCommand::Exit));
    // Null when the menu is dismissed. The action belongs to the local menu, so its data must be
    // read before this function returns.
    QAction* chosen = menu.exec(QCursor::pos());
    // Cleared before the command runs, so that a command which opens a dialog does not keep the
    // tray menu locked.
    g_trayMenuOpen = false;
    if (chosen) runTrayCommand(static_cast<TrayCommand>(chosen->data().toInt()));
}

void runTrayCommand(TrayCommand command) {
    switch (command) {
        case TrayCommand::Open:
            restoreMainWindow();
            break;
        case TrayCommand::Notifications:
            // Flipped before the confirmation is sent, since showSystemNotification drops
            // everything while g_notify is false.
            g_notify = !g_notify;
            saveSettings();
            if (g_notify) showSystemNotification("Parlora", "消息通知已开启");
            break;
        case TrayCommand::Diagnostics:
            showDiagWindow(g_main);
            break;
        case TrayCommand::Autostart:
            switchAutostart(!autostartEnabled(), g_main);
            break;
        case TrayCommand::Exit:
            if (g_trayAdded) removeTrayIcon();
            // Both flags are set before g_exitNow, so whatever it runs already sees the program as
            // ending.
            g_exiting = true;
            g_running = false;
            g_exitNow();
            break;
    }
}

void showSystemNotification(const std::string& title, const std::string& text,
                            const std::string& conv) {
    // Returning before g_notifiedConv is touched keeps the target of the last notification that
    // was really sent.
    if (!g_notify) return;
    g_notifiedConv = conv;
    const QString t = qs(utf16Prefix(title, 63));
    const QString body = qs(utf16Prefix(text, 255));
    // The desktop's notification service first; the tray's own balloon only
    // where none answers.
    if (!notificationServiceAvailable() && trayIconShown()) {
        // trayIconShown() returned true, so g_tray is not null here. The balloon is asked to stay
        // for 5000 milliseconds.
        g_tray->showMessage(t, body, QSystemTrayIcon::Information, 5000);
        return;
    }
    // Also reached when neither the service nor a tray is there.
    notifyThroughService(t, body, 5000);
}

bool appInForeground() {
    // Any active window of this program counts, so the test also holds while a dialog has the
    // focus.
    return g_main && g_main->isVisible() && !g_main->isMinimized() &&
           QApplication::activeWindow() != nullptr;
}

void openNotifiedConversation() {
    restoreMainWindow();
    // A conversation already on screen is not switched to again.
    if (g_main && !g_notifiedConv.empty() && g_notifiedConv != g_currentConv)
        switchConversation(g_notifiedConv);
}

void restoreMainWindow() {
    QWidget* w = g_main ? static_cast<QWidget*>(g_main) : g_gate;
    if (!w) return;
    restorePlace(w);
    unminimize(w);
    w->show();
    w->raise();
    w->activateWindow();
    // The gate has no input box, so the focus moves only once the main window exists.
    if (g_main && g_edit) g_edit->setFocus();
}
