#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/receive_gate.h"
#include "platform/socket.h"
#include "tests/core/numbered.h"

namespace {

// A gate on a loopback listener whose handler records headers and can be held.
class Gate : public ::testing::Test {
  protected:
    void startGate(GateLimits limits) {
        int listener = listenTcp(0);
        ASSERT_NE(listener, kInvalidSock);
        port = boundPort(listener);
        gate = std::make_unique<ReceiveGate>(
            limits,
            [this](int, const std::string& header, std::string rest, const std::string& ip) {
                std::unique_lock lock(mu);
                seen.push_back(header + "|" + rest + "|" + ip);
                changed.notify_all();
                changed.wait(lock, [&] { return !holding; });
            });
        gate->start(listener);
    }
    void TearDown() override {
        release();
        gate.reset();
        for (int s : clients) closeSock(s);
    }
    int client(const std::string& bytes = {}) {
        int s = connectTo("127.0.0.1", port);
        EXPECT_NE(s, kInvalidSock);
        if (!bytes.empty()) sendAllSock(s, bytes);
        clients.push_back(s);
        return s;
    }
    bool waitSeen(size_t n) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
    template <typename Pred>
    bool waitStats(Pred pred) {
        for (int64_t until = tickMs() + 10000; tickMs() < until;) {
            if (pred(gate->stats())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred(gate->stats());
    }
    void release() {
        std::lock_guard lock(mu);
        holding = false;
        changed.notify_all();
    }
    // True when the gate closed this client's connection.
    static bool closedByGate(int s) {
        setSockTimeouts(s, 10000);
        char c;
        return ::recv(s, &c, 1, 0) == 0;
    }

    int port = 0;
    std::unique_ptr<ReceiveGate> gate;
    std::vector<int> clients;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> seen;
    bool holding = false;
};

}  // namespace

TEST_F(Gate, IdleConnectionsHoldNoThread) {
    startGate({});
    for (int i = 0; i < 200; ++i) client();
    client(std::string(100, 'x'));  // half a header
    ASSERT_TRUE(waitStats([](GateStats s) { return s.pending == 201; }));
    EXPECT_EQ(gate->stats().workers, 0u);
    client("{\"type\":\"chat\"}\nbody");
    ASSERT_TRUE(waitSeen(1));
    EXPECT_EQ(seen[0], "{\"type\":\"chat\"}|body|127.0.0.1");
}

TEST_F(Gate, OversizeSilentAndCrowdingConnectionsAreClosed) {
    GateLimits limits;
    limits.headerTimeoutMs = 300;
    limits.maxPendingPerHost = 3;
    startGate(limits);
    int oversize = client(std::string(kHeaderLimit + 1, 'x'));
    EXPECT_TRUE(closedByGate(oversize));
    int silent = client();
    EXPECT_TRUE(closedByGate(silent));  // after the header time-out
    int oldest = client();
    client();
    client();
    client();  // a fourth from the same host pushes the oldest out
    EXPECT_TRUE(closedByGate(oldest));
    client(std::string(kHeaderLimit, 'y') + "\n");  // exactly the limit still passes
    ASSERT_TRUE(waitSeen(1));
    EXPECT_EQ(seen[0].size(), kHeaderLimit + std::string("||127.0.0.1").size());
}

TEST_F(Gate, WorkersPerHostAreBoundedAndQueuedOnesFollow) {
    GateLimits limits;
    limits.maxWorkersPerHost = 2;
    startGate(limits);
    holding = true;
    for (int i = 0; i < 5; ++i) client(numbered("h", i) + "\n");
    ASSERT_TRUE(waitStats([](GateStats s) { return s.workers == 2 && s.queued == 3; }));
    release();
    ASSERT_TRUE(waitSeen(5));
    EXPECT_TRUE(waitStats([](GateStats s) { return s.workers == 0 && s.queued == 0; }));
}

TEST_F(Gate, OutOfDescriptorsTheBusiestHostGivesOneUp) {
    startGate({});
    // A first message while descriptors are plenty: the sanitizers load what they need for a
    // worker.
    client("early\n");
    ASSERT_TRUE(waitSeen(1));
    int late = ::socket(AF_INET, SOCK_STREAM, 0);  // made while descriptors are still free
    ASSERT_GE(late, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) != -1;
    rlimit low = old;
    low.rlim_cur =
        static_cast<rlim_t>(open + 1) + 200;  // well above what is open, far below the flood
    pid_t flooder = fork();
    if (flooder == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setrlimit(RLIMIT_NOFILE, &old);
        // The flood comes from another loopback address: another host to the gate.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 600; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
            ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        ::pause();
        _exit(0);
    }
    struct Reap {
        pid_t pid;
        rlimit limit;
        ~Reap() {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    } reap{flooder, old};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // The gate takes what it can; the rest wait in the backlog.
    EXPECT_TRUE(waitStats([](GateStats s) { return s.pending >= 150; }));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected while the flood still waits in the backlog.
    ASSERT_EQ(::connect(late, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sendAllSock(late, "late\n");
    EXPECT_TRUE(waitSeen(2));
    closeSock(late);
}

namespace {

// A client from another loopback address, which the gate takes for another host.
int clientFrom(const std::string& fromIp, int port, const std::string& bytes) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, fromIp.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sendAllSock(s, bytes);
    return s;
}

}  // namespace

// Handlers that wait for a body which never comes: two hosts cannot take
// every worker, and when the workers run out the busiest host's stalled
// connection is ended for a host that holds none.
TEST(GateFairness, ReservedWorkersAndEndedStalls) {
    GateLimits limits;
    limits.maxWorkers = 4;
    limits.maxWorkersPerHost = 3;
    limits.reservedWorkers = 1;
    limits.stalledMs = 100;
    int listener = listenTcp(0);
    const int port = boundPort(listener);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> done;
    ReceiveGate gate(limits, [&](int sock, const std::string& header, std::string, const std::string&) {
        if (header.rfind("stall", 0) == 0) {
            char c;
            while (::recv(sock, &c, 1, 0) > 0) {}  // ends only when the gate ends it
        }
        std::lock_guard lock(mu);
        done.push_back(header);
        cv.notify_all();
    });
    gate.start(listener);
    auto waitDone = [&](const std::string& header) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(done.begin(), done.end(), header) != done.end();
        });
    };
    std::vector<int> socks;
    // The first host: three workers, then its fourth waits (one is reserved).
    for (int i = 0; i < 4; ++i) socks.push_back(clientFrom("127.0.0.1", port, "stall\n"));
    for (int64_t until = tickMs() + 10000; gate.stats().queued < 1 && tickMs() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gate.stats().workers, 3u);
    // The second host takes the reserved worker.
    socks.push_back(clientFrom("127.0.0.2", port, "stall second\n"));
    for (int64_t until = tickMs() + 10000; gate.stats().workers < 4 && tickMs() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gate.stats().workers, 4u);
    // A third host finds none free: the first host's oldest stall is ended for it.
    socks.push_back(clientFrom("127.0.0.3", port, "third\n"));
    EXPECT_TRUE(waitDone("third"));
    for (int s : socks) closeSock(s);
}

// Complete headers waiting for a worker have a byte budget; the heaviest
// host loses its newest ones.
TEST_F(Gate, QueuedHeadersHaveAByteBudget) {
    GateLimits limits;
    limits.maxWorkers = 1;
    limits.reservedWorkers = 0;
    limits.maxQueuedBytes = 1 << 20;
    startGate(limits);
    holding = true;
    const std::string big(200 * 1000, 'b');
    for (int i = 0; i < 12; ++i) client(big + std::to_string(i) + "\n");
    // One runs, five fit the budget, the newest six are closed.
    EXPECT_TRUE(closedByGate(clients.back()));
    EXPECT_TRUE(waitStats([](GateStats s) { return s.queued == 5 && s.pending == 0; }));
    EXPECT_LE(gate->stats().queuedBytes, limits.maxQueuedBytes);
    release();
    EXPECT_TRUE(waitSeen(6));
}
