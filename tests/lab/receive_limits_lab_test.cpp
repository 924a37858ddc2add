// Hosts that hold the receiver's workers with bodies that never come, drip
// one byte at a time, or queue huge headers: a third host's message still
// gets through, the dripping body gives its worker back, and the queued
// headers stay within their budget.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <iostream>
#include <cstdlib>
#include <set>

#include "net/receive_gate.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t kBodySize = 2 * 1048576;  // large enough for a progress row

std::string stalledBodyStart(int i) {
    JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
    setMember(h, "kind", "file");
    setMember(h, "fileName", "stall" + std::to_string(i) + ".bin");
    setMember(h, "fileSize", std::to_string(kBodySize));
    return buildJson(h) + "\n" + std::string(1, 'x');
}

// Opens `count` connections from `host` that each start a body and stop.
std::thread holdStalledBodies(const Lab& lab, int host, const LabNode& to, int count,
                              std::atomic<bool>& release) {
    return lab.spawnInHost(host, [&lab, &to, &release, host, count] {
        std::vector<int> socks;
        for (int i = 0; i < count; ++i) {
            int s = connectTo(to.ip(), to.port());
            sendAllSock(s, stalledBodyStart(host * 1000 + i));
            socks.push_back(s);
        }
        while (!release) std::this_thread::sleep_for(20ms);
        for (int s : socks) closeSock(s);
        (void)lab;
    });
}

bool textArrives(const Lab& lab, int host, LabNode& to, const std::string& text) {
    const size_t mark = to.eventCount();
    lab.inHost(host, [&] {
        JsonPairs h = rawChatHeader("5e4de3000000000000000003", "Third", "public", "");
        setMember(h, "text", text);
        EXPECT_TRUE(sendRawMessage(to.ip(), to.port(), h));
    });
    return bool(to.waitFor(
        [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
        30s, mark));
}

}  // namespace

// Each of two hosts starts 128 bodies and stops: they hold every worker they
// may, yet a third host's text arrives at once (the stalls last a minute).
TEST(LabReceiveLimits, TwoHostsWithStalledBodiesLeaveRoomForAThird) {
    LAB_REQUIRED();
    Lab lab(4);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    std::atomic<bool> release{false};
    std::thread h1 = holdStalledBodies(lab, 1, a, 128, release);
    std::thread h2 = holdStalledBodies(lab, 2, a, 128, release);
    // Wait until the two hosts hold every worker they may: each body a worker
    // has started shows a row.
    const GateLimits limits;
    std::set<std::string> rows;
    EXPECT_TRUE(a.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "progress" && e.view("active") == "1") rows.insert(e.get("key"));
            return rows.size() == limits.maxWorkers - limits.reservedWorkers;
        },
        30s));
    EXPECT_TRUE(textArrives(lab, 3, a, "from the third host"));
    release = true;
    h1.join();
    h2.join();
}

// One byte every tenth of a second on a body: below the minimum pace, so the
// reception ends (a short pace window here) and its worker is free again.
TEST(LabReceiveLimits, ADrippingBodyIsEnded) {
    LAB_REQUIRED();
    ::setenv("PARLORA_BODY_WINDOW_MS", "500", 1);
    Lab lab(2);
    LabNode a(lab, 0, "A");
    ::unsetenv("PARLORA_BODY_WINDOW_MS");
    ASSERT_GT(a.port(), 0);
    bool ended = false;
    lab.inHost(1, [&] {
        int s = connectTo(a.ip(), a.port());
        ASSERT_TRUE(sendAllSock(s, stalledBodyStart(1)));
        // Each drop goes out until the receiver has closed; give up after 30 s.
        for (int i = 0; i < 300 && !ended; ++i) {
            std::this_thread::sleep_for(100ms);
            ended = !sendAllSock(s, "x");
        }
        closeSock(s);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "progress" && e.view("active") == "0"; },
        10s));
}

// A host that holds its share of workers and then queues a thousand headers
// of 250 KB each: the queue keeps to its byte budget by closing the newest,
// and another host's text still arrives.
TEST(LabReceiveLimits, QueuedHeadersStayWithinTheirBudget) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    const long rssBefore = procStatusField(a.pid(), "VmRSS");
    std::atomic<bool> release{false};
    std::thread stalls = holdStalledBodies(lab, 1, a, 128, release);
    std::atomic<size_t> closed{0};
    std::atomic<bool> queued{false};
    std::thread flood = lab.spawnInHost(1, [&] {
        JsonPairs h = rawChatHeader("0123456789abcdef01234567", "X", "public", "");
        setMember(h, "text", std::string(250 * 1000, 'q'));
        const std::string line = buildJson(h) + "\n";
        std::vector<pollfd> socks;
        for (int i = 0; i < 1000; ++i) {
            int s = connectTo(a.ip(), a.port());
            if (s == kInvalidSock) continue;
            sendAllSock(s, line);
            socks.push_back({s, POLLIN, 0});
        }
        queued = true;
        // Counts the connections the receiver closes; the kept ones stay open.
        std::vector<bool> seen(socks.size(), false);
        while (!release && ::poll(socks.data(), socks.size(), 100) >= 0) {
            for (size_t i = 0; i < socks.size(); ++i)
                if (socks[i].revents && !seen[i]) {
                    seen[i] = true;
                    socks[i].events = 0;
                    ++closed;
                }
        }
        for (const pollfd& p : socks) closeSock(p.fd);
    });
    while (!queued) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(textArrives(lab, 2, a, "past the queue"));
    // 16 MiB of queued headers hold about 67 of them; the others are closed.
    const GateLimits limits;
    const size_t kept = limits.maxQueuedBytes / (250 * 1000) + 1;
    for (int i = 0; i < 300 && closed < 1000 - kept; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_GE(closed.load(), 1000 - kept);
    const long rssAfter = procStatusField(a.pid(), "VmRSS");
    release = true;
    stalls.join();
    flood.join();
    std::cout << "queued headers: " << closed << " of 1000 closed, VmRSS kB " << rssBefore
              << " -> " << rssAfter << "\n";
}
