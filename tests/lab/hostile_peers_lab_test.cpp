// A host on the LAN that floods hellos, claims another peer's identity or
// pours text: the node keeps taking real messages, keeps its table bounded,
// keeps private conversations with the address a peer was first heard at,
// and refuses text beyond a budget per address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <random>

#include "core/clock.h"
#include "net/presence.h"
#include "net/text_budget.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

bool usersHas(const Event& e, const std::string& cid) {
    return e.view("event") == "users" && e.get("cids").find(cid) != std::string::npos;
}

// The address `cid` has in a users or peers event, or empty.
std::string addressOf(const Event& e, const std::string& cid) {
    for (int64_t i = 0; i < e.getInt("count"); ++i)
        if (e.get("cid" + std::to_string(i)) == cid) return e.get("ip" + std::to_string(i));
    return {};
}

std::string randomCid(std::mt19937_64& rng) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx%08x", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned>(rng()));
    return buf;
}

}  // namespace

// Five thousand hellos a second, each with a new id, from one host for five
// seconds: a real peer stays online, its messages keep arriving, and the
// table holds only a handful of the invented ids.
TEST(LabHostilePeers, AHelloFloodStarvesNothing) {
    LAB_REQUIRED();
    constexpr int kPerSecond = 5000, kSeconds = 5;
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 2, "B");
    ASSERT_TRUE(a.waitFor([&](const Event& e) { return usersHas(e, b.cid()); }, 10s));
    ASSERT_TRUE(b.waitFor([&](const Event& e) { return usersHas(e, a.cid()); }, 10s));
    const long rssBefore = procStatusField(a.pid(), "VmRSS");
    const size_t floodMark = a.eventCount();
    std::atomic<bool> done{false};
    std::thread flood = lab.spawnInHost(1, [&] {
        std::mt19937_64 rng(42);
        int udp = openUdp(0, nullptr);
        const int64_t start = tickMs();
        for (int sent = 0; sent < kPerSecond * kSeconds; ++sent) {
            sendFakeHello(udp, a.ip(), randomCid(rng), "flood", 40000, sent % 2 == 0);
            // Paced in steps of ten milliseconds.
            const int64_t due = start + int64_t{sent} * 1000 / kPerSecond;
            if (tickMs() < due) std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
        }
        closeSock(udp);
        done = true;
    });
    int sentDuring = 0, lost = 0;
    std::vector<int64_t> latencies;
    while (!done) {
        const std::string text = "during " + std::to_string(sentDuring++);
        const size_t mark = a.eventCount();
        const int64_t start = tickMs();
        b.send({{"cmd", "send"}, {"conv", a.cid()}, {"text", text}});
        auto got = a.waitFor(
            [&](const Event& e) { return e.view("event") == "message" && e.view("text") == text; },
            20s, mark);
        lost += !got;
        if (got) latencies.push_back(tickMs() - start);
        std::this_thread::sleep_for(200ms);
    }
    flood.join();
    EXPECT_EQ(lost, 0);
    ASSERT_FALSE(latencies.empty());
    const long rssAfter = procStatusField(a.pid(), "VmRSS");
    // B never dropped out, and the invented ids took at most their address's share.
    a.send({{"cmd", "peers"}});
    auto peers = a.waitForEvent("peers", 5s, floodMark);
    ASSERT_TRUE(peers);
    EXPECT_EQ(addressOf(*peers, b.cid()), b.ip());
    const int64_t bound = 1 + static_cast<int64_t>(kMaxCidsPerAddress);
    EXPECT_LE(peers->getInt("count"), bound);
    for (const Event& e : a.events())
        if (e.view("event") == "users") {
            EXPECT_LE(e.getInt("count"), bound);
        }
    EXPECT_GE(sentDuring, 5);
    EXPECT_LE(rssAfter - rssBefore, 32 * 1024);
    std::sort(latencies.begin(), latencies.end());
    std::cout << "hello flood: " << latencies.size() << " messages, latency median/max ms "
              << latencies[latencies.size() / 2] << "/" << latencies.back() << ", VmRSS kB "
              << rssBefore << " -> " << rssAfter << "\n";
}

// Another host announcing B's id: B keeps its address, the user is warned
// once naming both, and a private message in B's name from there is dropped.
TEST(LabHostilePeers, AnImpostorCannotTakeOverAnOnlinePeer) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor([&](const Event& e) { return usersHas(e, b.cid()); }, 10s));
    ASSERT_TRUE(b.waitFor([&](const Event& e) { return usersHas(e, a.cid()); }, 10s));
    const std::string impostorIp = lab.ip(2);
    struct Impostor {
        std::atomic<bool> stop{false};
        std::thread thread;
        ~Impostor() {
            stop = true;
            thread.join();
        }
    } impostor;
    impostor.thread = lab.spawnInHost(2, [&] {
        int udp = openUdp(0, nullptr);
        while (!impostor.stop) {
            sendFakeHello(udp, a.ip(), b.cid(), "B", 40000);
            std::this_thread::sleep_for(100ms);
        }
        closeSock(udp);
    });
    const auto warning = [&](const Event& e) {
        return e.view("event") == "toast" && e.get("text").find(b.ip()) != std::string::npos &&
               e.get("text").find(impostorIp) != std::string::npos;
    };
    ASSERT_TRUE(a.waitFor(warning, 10s));
    lab.inHost(2, [&] {
        JsonPairs h = rawChatHeader(b.cid(), "B", "private", a.cid());
        setMember(h, "text", "from the impostor");
        EXPECT_TRUE(sendRawMessage(a.ip(), a.port(), h, {}, true));
    });
    b.send({{"cmd", "send"}, {"conv", a.cid()}, {"text", "from the real B"}});
    ASSERT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "message" && e.view("text") == "from the real B"; },
        10s));
    a.send({{"cmd", "peers"}});
    auto peers = a.waitForEvent("peers", 5s);
    ASSERT_TRUE(peers);
    EXPECT_EQ(addressOf(*peers, b.cid()), b.ip());
    size_t warnings = 0, fromImpostor = 0;
    for (const Event& e : a.events()) {
        warnings += warning(e);
        fromImpostor += e.view("event") == "message" && e.view("text") == "from the impostor";
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(fromImpostor, 0u);
}

// A host sending texts of 200 KB back to back: what passes its budget of
// text per minute is refused before it is stored, and each refusal is a
// line on standard error.
TEST(LabHostilePeers, TextBeyondTheBudgetIsRefusedAndLogged) {
    LAB_REQUIRED();
    constexpr int kTexts = 130;
    constexpr size_t kTextBytes = 200 * 1000;
    const int kFit = static_cast<int>(kTextBudgetBytes / kTextBytes);
    Lab lab(2);
    LabNode a(lab, 0, "A");
    ASSERT_GT(a.port(), 0);
    lab.inHost(1, [&] {
        for (int i = 0; i < kTexts; ++i) {
            JsonPairs h = rawChatHeader("5e4de2000000000000000002", "Big", "public", "");
            setMember(h, "text", std::to_string(i) + std::string(kTextBytes - 4, 't'));
            setMember(h, "mid", "big-" + std::to_string(i));
            // Each waits until the node has taken or refused it.
            ASSERT_TRUE(sendRawMessage(a.ip(), a.port(), h, {}, true)) << i;
        }
    });
    // The last one that fits arrives after all the others that fit.
    const std::string lastFit = "big-" + std::to_string(kFit - 1);
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) { return e.view("event") == "message" && e.view("mid") == lastFit; },
        30s));
    int stored = 0;
    for (const Event& e : a.events()) stored += e.view("event") == "message";
    int refusals = 0;
    for (const std::string& line : a.errorLines()) refusals += line.find("refused") != std::string::npos;
    EXPECT_EQ(stored, kFit);
    EXPECT_EQ(refusals, kTexts - kFit);
}
