// Desktop notifications through the session's notification service, for
// desktops without a tray.
#pragma once

#include <QString>
#include <functional>

// Sends one notification without waiting for the answer; returns false when
// there is no session bus. Clicking it runs the handler set below.
bool notifyThroughService(const QString& title, const QString& body, int timeoutMs);
void setNotificationClicked(std::function<void()> onClicked);
// Markup-capable services would read "<" and "&" in the text as markup.
QString escapeNotificationBody(const QString& body);
