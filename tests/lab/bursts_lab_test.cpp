// Many messages to one peer in a short time: every one arrives even when the
// sender has few local ports, and a connect that finds no free port waits
// for one instead of failing.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/core/numbered.h"

using namespace std::chrono_literals;

namespace {

// The sender's host gets only `ports` local ports, so a connection closed on
// its side (which then holds its port for a minute) would use them up quickly.
void narrowLocalPorts(const Lab& lab, int host, int ports) {
    const std::string range = "41000 " + std::to_string(41000 + ports - 1);
    ASSERT_EQ(lab.run(host, "sysctl -q -w net.ipv4.ip_local_port_range='" + range + "'"), 0);
}

}  // namespace

TEST(LabBursts, MoreMessagesThanLocalPortsAllArrive) {
    LAB_REQUIRED();
    constexpr int kPorts = 500, kMessages = 2000;
    Lab lab(2);
    narrowLocalPorts(lab, 0, kPorts);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 10s));
    const size_t mark = b.eventCount();
    for (int i = 0; i < kMessages; ++i)
        a.send({{"cmd", "send"}, {"conv", b.cid()}, {"text", numbered("m", i)}});
    int received = 0;
    b.waitFor(
        [&](const Event& e) {
            received += e.view("event") == "message";
            return received == kMessages;
        },
        120s, mark);
    EXPECT_EQ(received, kMessages);
    for (const Event& e : a.events()) EXPECT_NE(e.view("event"), "toast") << e.get("text");
    // Short texts stay far below the receiver's text budget.
    for (const std::string& line : b.errorLines()) EXPECT_EQ(line.find("refused"), std::string::npos);
}

// With every local port held by open connections, a new connect waits until
// one is let go.
TEST(LabBursts, ConnectWaitsForAFreeLocalPort) {
    LAB_REQUIRED();
    constexpr int kPorts = 8;
    Lab lab(2);
    narrowLocalPorts(lab, 0, kPorts);
    std::atomic<bool> listening{false}, stop{false};
    std::thread server = lab.spawnInHost(1, [&] {
        int listener = listenTcp(45000);
        listening = true;
        while (!stop) std::this_thread::sleep_for(10ms);
        closeSock(listener);
    });
    while (!listening) std::this_thread::sleep_for(10ms);
    lab.inHost(0, [&] {
        std::vector<int> held;
        for (int i = 0; i < kPorts; ++i) held.push_back(connectTo(lab.ip(1), 45000));
        for (int s : held) ASSERT_NE(s, kInvalidSock);
        std::atomic<int> late{kInvalidSock};
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            late = connectTo(lab.ip(1), 45000);
            done = true;
        });
        // The waiter is retrying now; it must get the port given up here.
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(done);
        // A reset frees the port at once; a plain close would keep it a minute.
        linger reset{1, 0};
        setsockopt(held.back(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        closeSock(held.back());
        held.pop_back();
        waiter.join();
        EXPECT_NE(late.load(), kInvalidSock);
        closeSock(late);
        for (int s : held) closeSock(s);
    });
    stop = true;
    server.join();
}
