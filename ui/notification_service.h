// Desktop notifications through the session's notification service (the
// desktop's own daemon, theme and history).
#pragma once

#include <QString>
#include <functional>

// Sends one notification without waiting for the answer; returns false when
// there is no session bus. Clicking it runs the handler set below.
bool notifyThroughService(const QString& title, const QString& body, int timeoutMs);
void setNotificationClicked(std::function<void()> onClicked);
// Markup-capable services would read "<" and "&" in the text as markup.
QString escapeNotificationBody(const QString& body);
// A notification service runs on the session bus now. (One the bus could
// start may fail to come up: where a tray can show a balloon instead, only a
// running service counts.)
bool notificationServiceAvailable();
// The icon sent with notifications: the installed theme's "parlora", else a
// file:// address of the program's icon written to the cache folder.
QString notificationIcon();
