// parlora: the desktop program.
#include <QApplication>
#include <QTimer>

#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Parlora");
    app.setDesktopFileName("parlora");
    if (!runStartup(argc, argv, [] {})) return 0;
    installEventHandlers();
    startSession();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] { onTimerTick(); });
    timer.start(1000);
    return app.exec();
}
