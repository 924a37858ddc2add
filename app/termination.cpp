#include "app/termination.h"

#include <pthread.h>
#include <signal.h>

#include <QCoreApplication>
#include <thread>

#include "app/startup.h"

void exitNowOnTermination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        // Before the application object exists there is nothing to save yet.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { exitNow(); }, Qt::QueuedConnection);
        else
            _exit(0);
    }).detach();
}
