// The one place that tells Qt which widgets paint elements of their own.
#include <QAccessible>

#include "ui/accessible_chat.h"
#include "ui/accessible_painted.h"
#include "ui/accessible_users.h"
#include "ui/accessible_windows.h"
#include "ui/call_window.h"
#include "ui/chat_view.h"
#include "ui/gate.h"
#include "ui/main_window.h"
#include "ui/users_panel.h"

namespace {

// These widgets have no meta-object of their own: Qt asks under "QWidget",
// so the object's type decides.
QAccessibleInterface* paintedFactory(const QString& key, QObject* object) {
    if (key != QLatin1String("QWidget")) return nullptr;
    if (auto* w = dynamic_cast<UsersPanel*>(object)) return makeUsersAccessible(w);
    if (auto* w = dynamic_cast<ChatView*>(object)) return makeChatAccessible(w);
    if (auto* w = dynamic_cast<MainWindow*>(object)) return makeMainAccessible(w);
    if (auto* w = dynamic_cast<EntryGate*>(object)) return makeGateAccessible(w);
    if (auto* w = dynamic_cast<CallWindow*>(object)) return makeCallAccessible(w);
    return nullptr;
}

}  // namespace

void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(paintedFactory);
        return true;
    }();
    (void)installed;
}
