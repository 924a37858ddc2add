#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/startup_token.h"

namespace {

constexpr int kWaitStepMs = 100;
constexpr int kRestartSteps = 50;

// The lock sits beside the data folder (".parlora.lock" next to "parlora"),
// so every copy that uses the folder meets it whatever its session's runtime
// folder, and it survives the folder being emptied by a data reset, whose
// new copy waits on it. The socket goes to the per-user runtime folder when
// there is one (socket paths are short there); the running copy writes its
// path into the lock file for the others.
std::string realFolder(const std::string& dir) {
    char buf[PATH_MAX];
    return ::realpath(dir.c_str(), buf) ? std::string(buf) : dir;
}

std::string lockPathFor(const std::string& dataDir) {
    const size_t slash = dataDir.rfind('/');
    return dataDir.substr(0, slash + 1) + "." + dataDir.substr(slash + 1) + ".lock";
}

std::string ownSocketPath(const std::string& dataDir) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : dataDir) h = (h ^ c) * 1099511628211ull;
    char name[48];
    std::snprintf(name, sizeof name, "parlora-%016llx.sock", static_cast<unsigned long long>(h));
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (run && *run == '/' && ::stat(run, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid())
        return std::string(run) + "/" + name;
    return dataDir + "/.instance.sock";
}

// The socket path the running copy wrote into the lock file, if any.
std::string socketPathIn(int fd) {
    char buf[PATH_MAX];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void announceSocketPath(int fd, const std::string& path) {
    if (::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, path.data(), path.size(), 0) != static_cast<ssize_t>(path.size())) {
        // Unwritten, a later copy still finds the lock; it only cannot ask us forward.
    }
}

StartupToken g_requestToken;

// "activate", then the start-up token on a line of its own when there is one
// (older copies only look for the word).
void askRunningCopy(const QString& socketPath) {
    QLocalSocket sock;
    sock.connectToServer(socketPath);
    if (!sock.waitForConnected(1000)) return;
    std::string request = "activate\n";
    if (!startupToken().empty()) request += startupToken().encode() + "\n";
    sock.write(request.data(), static_cast<qint64>(request.size()));
    sock.waitForBytesWritten(1000);
    sock.disconnectFromServer();
}

}  // namespace

bool acquireSingleInstance(const std::string& dataDir, bool restart,
                           std::function<void()> onActivate) {
    const std::string folder = realFolder(dataDir);
    const std::string socketPath = ownSocketPath(folder);
    int fd = ::open(lockPathFor(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const int steps = restart ? kRestartSteps : 1;
        bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        for (int i = 0; !locked && i < steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
            locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        }
        if (!locked) {
            const std::string theirs = socketPathIn(fd);
            ::close(fd);
            askRunningCopy(QString::fromStdString(theirs.empty() ? socketPath : theirs));
            return false;
        }
        // The descriptor stays open, and the lock held, for the life of the process.
    }
    // With no lock file at all, start-up simply continues without the rule.
    // Owned by the application object, so it goes when the program ends.
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketName = QString::fromStdString(socketPath);
    QLocalServer::removeServer(socketName);
    if (server->listen(socketName) && fd >= 0) announceSocketPath(fd, socketPath);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onActivate] {
        while (QLocalSocket* conn = server->nextPendingConnection()) {
            // The request is complete when the asking copy closes its end.
            QObject::connect(conn, &QLocalSocket::readyRead, conn, [conn] {
                conn->setProperty("request",
                                  conn->property("request").toByteArray() + conn->read(4096));
            });
            QObject::connect(conn, &QLocalSocket::disconnected, conn, [conn, onActivate] {
                const QByteArray request =
                    conn->property("request").toByteArray() + conn->readAll();
                const QList<QByteArray> lines = request.split('\n');
                if (lines.isEmpty() || lines[0].trimmed() != "activate") return;
                g_requestToken = lines.size() > 1 ? StartupToken::decode(lines[1].toStdString())
                                                  : StartupToken{};
                if (onActivate) onActivate();
            });
            QObject::connect(conn, &QLocalSocket::disconnected, conn, &QObject::deleteLater);
        }
    });
    return true;
}

StartupToken takeActivationToken() {
    return std::exchange(g_requestToken, StartupToken{});
}
