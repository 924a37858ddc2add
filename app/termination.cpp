#include "app/termination.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "app/startup.h"
#include "core/events.h"

void exitNowOnTermination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // One waiting thread per process, abandoned at exit: it only waits for
    // a signal and hands the ending to the window thread.
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        // Before the window thread takes events there is nothing to save yet.
        if (!runOnWindowThread([] { exitNow(); })) _exit(0);
    }).detach();
}
