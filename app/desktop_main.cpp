// parlora: the desktop program.
#include <QApplication>

#include "app/startup.h"
#include "app/termination.h"
#include "ui/desktop_start.h"
#include "ui/tray.h"

int main(int argc, char** argv) {
    exitNowOnTermination();
    QApplication app(argc, argv);
    app.setApplicationName("Parlora");
    // Matches parlora.desktop, so the desktop groups the windows under its icon.
    app.setDesktopFileName("parlora");
    if (!runStartup(argc, argv, [] { restoreMainWindow(); })) return 0;
    installEventHandlers();
    setTrayExit([] { exitNow(); });
    startDesktop({[] { startSession(); }, [] { onTimerTick(); }});
    app.exec();
    exitNow();
}
