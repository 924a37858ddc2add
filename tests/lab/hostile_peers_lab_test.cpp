// A host on the LAN that floods hellos, claims another peer's identity or
// pours text: the node keeps taking real messages, keeps its table bounded,
// keeps a peer's id with its address while it is online and for a while
// after it quits, and refuses text beyond a budget per address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>

#include "core/clock.h"
#include "core/files.h"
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

// Hellos in `cid`'s name from a lab host, twice a second until it is destroyed.
class Impostor {
  public:
    Impostor(const Lab& lab, int host, const std::string& toIp, const std::string& cid)
        : thread_(lab.spawnInHost(host, [this, toIp, cid] {
              int udp = openUdp(0, nullptr);
              while (!stop_) {
                  sendFakeHello(udp, toIp, cid, "B", 40000);
                  std::this_thread::sleep_for(100ms);
              }
              closeSock(udp);
          })) {}
    ~Impostor() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends a message in `cid`'s name from a lab host, private to `to` or in
// the public square; returns once the node has taken or dropped it.
void sendAs(const Lab& lab, int host, const LabNode& to, const std::string& cid,
            const std::string& text, bool isPrivate = true) {
    lab.inHost(host, [&] {
        JsonPairs h =
            rawChatHeader(cid, "B", isPrivate ? "private" : "public", isPrivate ? to.cid() : "");
        setMember(h, "text", text);
        EXPECT_TRUE(sendRawMessage(to.ip(), to.port(), h, {}, true));
    });
}

// How many events from index `from` on `match` accepts.
size_t countOf(const LabNode& n, const EventPredicate& match, size_t from = 0) {
    const std::vector<Event> events = n.events();
    size_t count = 0;
    for (size_t i = from; i < events.size(); ++i) count += match(events[i]);
    return count;
}

auto messageWith(const std::string& text) {
    return
        [text](const Event& e) { return e.view("event") == "message" && e.view("text") == text; };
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
            if (tickMs() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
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
    Impostor impostor(lab, 2, a.ip(), b.cid());
    const auto warning = [&](const Event& e) {
        return e.view("event") == "toast" && e.get("text").find(b.ip()) != std::string::npos &&
               e.get("text").find(impostorIp) != std::string::npos;
    };
    ASSERT_TRUE(a.waitFor(warning, 10s));
    sendAs(lab, 2, a, b.cid(), "from the impostor");
    b.send({{"cmd", "send"}, {"conv", a.cid()}, {"text", "from the real B"}});
    ASSERT_TRUE(a.waitFor(messageWith("from the real B"), 10s));
    a.send({{"cmd", "peers"}});
    auto peers = a.waitForEvent("peers", 5s);
    ASSERT_TRUE(peers);
    EXPECT_EQ(addressOf(*peers, b.cid()), b.ip());
    EXPECT_EQ(countOf(a, warning), 1u);
    EXPECT_EQ(countOf(a, messageWith("from the impostor")), 0u);
}

namespace {

// A and B see each other, then B quits and A drops it from its list.
void ownerQuits(LabNode& a, LabNode& b) {
    ASSERT_TRUE(a.waitFor([&](const Event& e) { return usersHas(e, b.cid()); }, 10s));
    const size_t mark = a.eventCount();
    b.send({{"cmd", "quit"}});
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) { return e.view("event") == "users" && !usersHas(e, b.cid()); },
        20s, mark));
}

auto heldWarning(const std::string& ownerIp, const std::string& impostorIp) {
    return [=](const Event& e) {
        return e.view("event") == "toast" && e.get("text").find(ownerIp) != std::string::npos &&
               e.get("text").find(impostorIp) != std::string::npos;
    };
}

}  // namespace

// B quits; another host announces B's id right after. The id stays with B's
// address: the newcomer is not listed, is warned about once, and a private
// message in B's name from there is dropped, also after A restarts.
TEST(LabHostilePeers, AnIdStaysWithItsAddressAfterItsOwnerQuits) {
    LAB_REQUIRED();
    Lab lab(3);
    auto a = std::make_unique<LabNode>(lab, 0, "A");
    LabNode b(lab, 1, "B");
    ownerQuits(*a, b);
    const std::string root = a->root(), bCid = b.cid(), bIp = b.ip();
    const auto warned = heldWarning(bIp, lab.ip(2));
    const std::string saved = root + "/data/parlora/peer_addresses.txt";
    for (int run = 0; run < 2; ++run) {
        const size_t mark = a->eventCount();
        auto impostor = std::make_unique<Impostor>(lab, 2, a->ip(), bCid);
        ASSERT_TRUE(a->waitFor(warned, 10s, mark)) << run;
        sendAs(lab, 2, *a, bCid, "from the impostor");
        sendAs(lab, 2, *a, bCid, "in public from the impostor", false);
        // Longer than a hello cycle of the impostor's: it stays out of the list.
        std::this_thread::sleep_for(3s);
        a->send({{"cmd", "peers"}});
        auto peers = a->waitForEvent("peers", 5s, mark);
        ASSERT_TRUE(peers) << run;
        EXPECT_EQ(peers->getInt("count"), 0) << run;
        EXPECT_EQ(countOf(*a, [&](const Event& e) { return usersHas(e, bCid); }, mark), 0u) << run;
        EXPECT_EQ(countOf(*a, warned), 1u) << run;
        EXPECT_EQ(countOf(*a, messageWith("from the impostor")), 0u) << run;
        EXPECT_EQ(countOf(*a, messageWith("in public from the impostor")), 0u) << run;
        if (run == 1) break;
        // A restarts once the binding is on disk.
        bool written = false;
        for (int i = 0; i < 150 && !written; ++i) {
            const auto bytes = readFileBytes(saved);
            written = bytes && bytes->find(bCid) != std::string::npos;
            if (!written) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(written);
        impostor.reset();  // silent until A has restarted
        a->send({{"cmd", "quit"}});
        for (int i = 0; i < 250 && !a->exited(); ++i) std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(a->exited());
        a.reset();
        a = std::make_unique<LabNode>(lab, 0, "A", root);
    }
}

// A peer whose address really changed is taken at its new address once the
// hold is over, or at once when the user adds that address by hand.
TEST(LabHostilePeers, AMovedPeerIsTakenAfterTheHoldOrByAHandAddedAddress) {
    LAB_REQUIRED();
    struct Case {
        const char* how;
        bool addByHand;
    };
    for (const Case& c : {Case{"after the hold", false}, Case{"hand-added", true}}) {
        Lab lab(3);
        LabNode a(lab, 0, "A", std::vector<std::string>{"PARLORA_ADDRESS_HOLD_SECONDS=20"});
        LabNode b(lab, 1, "B");
        ownerQuits(a, b);
        const std::string movedTo = lab.ip(2);
        const size_t mark = a.eventCount();
        if (c.addByHand) {
            a.send({{"cmd", "addip"}, {"ip", movedTo}});
            ASSERT_TRUE(a.waitFor(
                [&](const Event& e) {
                    return e.view("event") == "toast" &&
                           e.get("text").find(movedTo) != std::string::npos;
                },
                5s, mark));
        }
        Impostor moved(lab, 2, a.ip(), b.cid());
        auto listed = a.waitFor(
            [&](const Event& e) {
                return e.view("event") == "users" && addressOf(e, b.cid()) == movedTo;
            },
            30s, mark);
        ASSERT_TRUE(listed) << c.how;
        // Held until then unless added by hand.
        EXPECT_EQ(countOf(a, heldWarning(b.ip(), movedTo)), c.addByHand ? 0u : 1u) << c.how;
        sendAs(lab, 2, a, b.cid(), "from the new address");
        EXPECT_TRUE(a.waitFor(messageWith("from the new address"), 5s, mark)) << c.how;
    }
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
    // Standard error is read apart from the events: wait for the refusals
    // themselves rather than take them as read with the last message.
    auto refusals = [&] {
        int n = 0;
        for (const std::string& line : a.errorLines()) n += line.find("refused") != std::string::npos;
        return n;
    };
    for (int i = 0; i < 100 && refusals() < kTexts - kFit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stored, kFit);
    EXPECT_EQ(refusals(), kTexts - kFit);
}
