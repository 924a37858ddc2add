// The tray icon and its menu, desktop notifications, the foreground test
// and bringing the main window back.
#pragma once

#include <QSystemTrayIcon>
#include <functional>
#include <string>

#include "ui/tray_commands.h"

class QWidget;

extern bool g_trayAdded;
extern bool g_trayMenuOpen;

// Registers the icon once the main window exists; g_trayAdded tells whether it worked.
void addTrayIcon();
void removeTrayIcon();
// Whether the icon sits in a tray right now (a tray may come and go); keeps g_trayAdded current.
bool trayIconShown();
// What the exit item runs after removing the icon (ends the process).
void setTrayExit(std::function<void()> exitNow);
// Mouse activity on the icon: a click restores the window, the context
// request opens the menu unless it is open already.
void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
// Shows the unread count on the tray icon (a red badge, the count in the tooltip).
void showUnreadOnTray(int unread);
// The tray icon's picture and tooltip for that many unread messages.
QIcon trayIconFor(int unread);
QString trayToolTipFor(int unread);
// What a menu item does (also the main window's Ctrl+Q, which is Exit).
void runTrayCommand(TrayCommand command);
// Start at login on or off (the tray item and the settings switch); a failure
// is told in an error box over `owner`.
bool switchAutostart(bool on, QWidget* owner);

// With notifications on: a notification through the desktop's notification
// service, or, where no service answers, a balloon from the tray icon.
// A click on it restores the main window, and with `conv` opens that conversation.
void showSystemNotification(const std::string& title, const std::string& text,
                            const std::string& conv = {});
// What a click on the last notification does: restores the main window and
// opens the conversation that notification was about, if any.
void openNotifiedConversation();
// The main window exists, is visible, not minimised, and this program is active.
bool appInForeground();
// Shows, raises and activates the main window (or the entry gate before it
// exists) and puts the focus in the input box.
void restoreMainWindow();
