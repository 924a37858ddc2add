// A node under a flood of idle and oversize connections from one host keeps
// taking messages from another, with bounded threads and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>

#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

struct Latencies {
    std::vector<int64_t> ms;
    // Sorts in place, so the arrival order is lost. With an even count it takes the upper of the
    // two middle values: of 100 it is index 50, the 51st smallest. Without values the result is
    // -1.
    int64_t median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? -1 : ms[ms.size() / 2];
    }
    int64_t max() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
};

// Sends `count` texts one after another from host 2; each waits for its arrival.
Latencies sendAndTime(const Lab& lab, LabNode& to, const std::string& tag, int count) {
    Latencies out;
    for (int i = 0; i < count; ++i) {
        const std::string text = tag + std::to_string(i);
        // Both mark and clock are taken before the connection is made, so the time covers
        // connecting, sending and the node's report. A text that never arrives adds no value,
        // which is why the test checks the sizes as well.
        const size_t mark = to.eventCount();
        const int64_t start = tickMs();
        lab.inHost(2, [&] {
            JsonPairs h = rawChatHeader("5e4de2000000000000000002", "Sender", "public", "");
            setMember(h, "text", text);
            EXPECT_TRUE(sendRawMessage(to.ip(), to.port(), h));
        });
        auto got = to.waitFor(
            [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
            10s, mark);
        EXPECT_TRUE(got) << text;
        if (got) out.ms.push_back(tickMs() - start);
    }
    return out;
}

}  // namespace

TEST(LabFlood, MessagesFromAnotherHostGetThroughAFlood) {
    LAB_REQUIRED();
    // The flood keeps 1000 + 50 sockets open in this one process, more than the common soft limit
    // of 1024 descriptors.
    raiseOpenFileLimit();
    Lab lab(3);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    Latencies quiet = sendAndTime(lab, a, "quiet", 100);
    const long threadsQuiet = procStatusField(a.pid(), "Threads");
    // VmRSS is given in kB, so the bound of 96 * 1024 at the end means 96 MiB of growth over this
    // quiet figure.
    const long rssQuiet = procStatusField(a.pid(), "VmRSS");

    std::atomic<bool> flooding{false}, stop{false};
    std::thread flood = lab.spawnInHost(1, [&] {
        std::vector<int> socks;
        // These connections send nothing at all; the node can only wait for their headers.
        for (int i = 0; i < 1000; ++i) socks.push_back(connectTo(a.ip(), a.port()));
        const std::string noLineFeed(300 * 1000, 'x');
        std::vector<std::thread> senders;
        for (int i = 0; i < 50; ++i) {
            int s = connectTo(a.ip(), a.port());
            socks.push_back(s);
            // Each send has a thread of its own because it can block once the node stops reading.
            // The text has no line feed, so no header line is ever completed.
            senders.emplace_back([s, &noLineFeed] { sendAllSock(s, noLineFeed); });
        }
        for (auto& t : senders) t.join();
        // Set only after every send has returned, so that the timing starts with the whole flood
        // in place. The sockets stay open until `stop`.
        flooding = true;
        while (!stop) std::this_thread::sleep_for(50ms);
        for (int s : socks) closeSock(s);
    });
    while (!flooding) std::this_thread::sleep_for(50ms);
    Latencies flooded = sendAndTime(lab, a, "flooded", 100);
    const long threadsFlood = procStatusField(a.pid(), "Threads");
    const long rssFlood = procStatusField(a.pid(), "VmRSS");
    stop = true;
    flood.join();
    // The node gets a second to deal with the closed connections before it is measured again.
    std::this_thread::sleep_for(1s);
    Latencies after = sendAndTime(lab, a, "after", 10);
    const long threadsAfter = procStatusField(a.pid(), "Threads");
    const long rssAfter = procStatusField(a.pid(), "VmRSS");

    EXPECT_EQ(quiet.ms.size(), 100u);
    EXPECT_EQ(flooded.ms.size(), 100u);
    EXPECT_EQ(after.ms.size(), 10u);
    // Idle and oversize connections hold no thread of their own.
    EXPECT_LE(threadsFlood, threadsQuiet + 8);
    // An allowance of 8 is tiny beside 1050 connections, so one thread per connection would fail
    // both bounds at once.
    EXPECT_LE(threadsAfter, threadsQuiet + 8);
    // Pending header bytes have a budget of 32 MiB.
    EXPECT_LE(rssFlood - rssQuiet, 96 * 1024);
    std::cout << "flood figures: latency median/max ms quiet " << quiet.median() << "/"
              << quiet.max() << ", flooded " << flooded.median() << "/" << flooded.max()
              << ", after " << after.median() << "/" << after.max()
              << "; threads quiet/flood/after " << threadsQuiet << "/" << threadsFlood << "/"
              << threadsAfter << "; VmRSS kB quiet/flood/after " << rssQuiet << "/" << rssFlood
              << "/" << rssAfter << "\n";
}
