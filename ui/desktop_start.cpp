#include "ui/desktop_start.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>

#include "core/registries.h"
#include "ui/app_icon.h"
#include "ui/desktop_look.h"
#include "ui/gate.h"
#include "ui/notification_service.h"
#include "ui/theme.h"
#include "ui/tray.h"

void startDesktop(const SessionCalls& calls) {
    QScreen* screen = QGuiApplication::primaryScreen();
    initTheme(screen ? screen->logicalDotsPerInchX() : 96.0);
    QApplication::setWindowIcon(appIcon());
    installChineseQtTexts();
    installMenuHighlight();
    // Closing the main window only hides it; the program ends through the
    // tray menu, or when the entry gate is closed without a name.
    QApplication::setQuitOnLastWindowClosed(false);
    setNotificationClicked(&openNotifiedConversation);
    if (!g_myName.get().empty()) {
        createMainWindow(calls);
        return;
    }
    g_gate = new EntryGate([calls] { createMainWindow(calls); }, [] { QApplication::exit(0); });
    g_gate->show();
    g_gate->nameEdit()->setFocus();
}
