#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kWaitStepMs = 100;
constexpr int kRestartSteps = 50;

// Lock and socket live in the per-user runtime folder when there is one,
// named after the data folder, so two users (or two test homes) never meet.
std::string instanceBase(const std::string& dataDir) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : dataDir) h = (h ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "parlora-%016llx", static_cast<unsigned long long>(h));
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (run && *run == '/' && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid())
        return std::string(run) + "/" + name;
    return dataDir + "/." + name;
}

void askRunningCopy(const QString& socketPath) {
    QLocalSocket sock;
    sock.connectToServer(socketPath);
    if (!sock.waitForConnected(1000)) return;
    sock.write("activate\n");
    sock.waitForBytesWritten(1000);
    sock.disconnectFromServer();
}

}  // namespace

bool acquireSingleInstance(const std::string& dataDir, bool restart,
                           std::function<void()> onActivate) {
    const std::string base = instanceBase(dataDir);
    const QString socketPath = QString::fromStdString(base + ".sock");
    int fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const int steps = restart ? kRestartSteps : 1;
        bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        for (int i = 0; !locked && i < steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
            locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        if (!locked) {
            ::close(fd);
            askRunningCopy(socketPath);
            return false;
        }
        // The descriptor stays open, and the lock held, for the life of the process.
    }
    // With no lock file at all, start-up simply continues without the rule.
    // Owned by the application object, so it goes when the program ends.
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    server->listen(socketPath);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onActivate] {
        while (QLocalSocket* conn = server->nextPendingConnection()) {
            QObject::connect(conn, &QLocalSocket::readyRead, conn, [conn, onActivate] {
                if (conn->readAll().contains("activate") && onActivate) onActivate();
                conn->disconnectFromServer();
            });
            QObject::connect(conn, &QLocalSocket::disconnected, conn, &QObject::deleteLater);
        }
    });
    return true;
}
