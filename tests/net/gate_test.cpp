#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "net/receive_gate.h"
#include "platform/socket.h"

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
    for (int i = 0; i < 5; ++i) client("h" + std::to_string(i) + "\n");
    ASSERT_TRUE(waitStats([](GateStats s) { return s.workers == 2 && s.queued == 3; }));
    release();
    ASSERT_TRUE(waitSeen(5));
    EXPECT_TRUE(waitStats([](GateStats s) { return s.workers == 0 && s.queued == 0; }));
}
