// Hostile group traffic in the network lab (needs root; prints why when it
// cannot run). One node under attack for a fixed time, beside the same time
// without it, in one run: its threads, peak memory, CPU seconds and the
// latency of a legitimate private text sent to it meanwhile. Attacks: search
// answers nobody asked for, a flood of answers to the user's own search, and
// join requests from one host, for its own id and for other users' ids.
// Figures only; nothing here passes or fails.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/node_load.h"
#include "core/clock.h"
#include "core/json.h"
#include "tests/core/numbered.h"
#include "tests/lab/group_lab_support.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kPhaseMs = 10000;

// Runs `attack` (may be empty) on a thread of its own for the phase while
// `sender` sends texts to `node` five times a second.
NodeLoad measure(LabNode& node, LabNode& sender, const std::string& label,
                 const std::function<void(const std::atomic<bool>& stop)>& attack) {
    std::atomic<bool> stop{false};
    std::thread attacker;
    if (attack) attacker = std::thread([&] { attack(stop); });
    NodeLoad load = measureNodeLoad(node, sender, label, kPhaseMs);
    stop = true;
    if (attacker.joinable()) attacker.join();
    return load;
}

void report(const char* what, const NodeLoad& attacked, const NodeLoad& quiet) {
    std::printf(
        "%s: text latency median/max %lld/%lld ms (without: %lld/%lld); threads max %ld "
        "(without: %ld); CPU %.2f s (without: %.2f) in %lld s; peak RSS %ld kB (before: %ld)\n",
        what, static_cast<long long>(attacked.median()), static_cast<long long>(attacked.max()),
        static_cast<long long>(quiet.median()), static_cast<long long>(quiet.max()),
        attacked.threadsMost, quiet.threadsMost, attacked.cpuSeconds(), quiet.cpuSeconds(),
        static_cast<long long>(kPhaseMs / 1000), attacked.peakKb, quiet.peakKb);
}

std::string answerTo(const std::string& toCid, int i) {
    std::string members = "ffffffffffffffffffffffff";
    for (int k = 0; k < 200; ++k) members += numbered(",ffffffffffffffffffff", 1000 + k);
    return buildJson({{"type", "group_result"},
                      {"action", "result"},
                      {"gid", numbered("gspam", i)},
                      {"name", numbered("Spam ", i)},
                      {"owner", "ffffffffffffffffffffffff"},
                      {"announce", ""},
                      {"allow", "0"},
                      {"groupId", std::to_string(20000000 + i)},
                      {"public", "1"},
                      {"members", members},
                      {"names", ""},
                      {"target", ""},
                      {"toCid", toCid},
                      {"fromPort", "38766"}});
}

// 5,000 answers a second, each a group of 200 members with a new gid.
void answerFlood(const DatagramCatcher& catcher, const LabNode& node, const std::atomic<bool>& stop,
                 const std::function<void()>& everySecond = {}) {
    const int64_t start = tickMs();
    for (int sent = 0; !stop; ++sent) {
        if (sent % 5000 == 0 && everySecond) everySecond();
        catcher.send(node.ip(), answerTo(node.cid(), sent));
        const int64_t due = start + sent / 5;
        if (tickMs() < due) std::this_thread::sleep_for(std::chrono::milliseconds(due - tickMs()));
    }
}

void searchAnswers() {
    Lab lab(3);
    LabNode d(lab, 0, "D"), a(lab, 1, "A");
    a.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
              20s);
    DatagramCatcher catcher(lab, 2, lab.ip(2));
    NodeLoad quiet = measure(d, a, "quiet", {});
    NodeLoad unsolicited = measure(
        d, a, "unsolicited", [&](const std::atomic<bool>& stop) { answerFlood(catcher, d, stop); });
    report("group_result flood, no search running", unsolicited, quiet);
    const size_t mark = d.eventCount();
    // The user searches again each second, so answers are always wanted.
    NodeLoad searching = measure(d, a, "searching", [&](const std::atomic<bool>& stop) {
        int n = 0;
        answerFlood(catcher, d, stop, [&] {
            d.send({{"cmd", "search"}, {"text", n++ % 2 ? "spam" : "spa"}});
        });
    });
    int prints = 0;
    const std::vector<Event> events = d.events();
    for (size_t i = mark; i < events.size(); ++i) prints += events[i].view("event") == "found";
    report("group_result flood answering the user's search", searching, quiet);
    std::printf("  found list printed %d times in %lld s\n", prints,
                static_cast<long long>(kPhaseMs / 1000));
}

std::string cidNo(int i) {
    std::string n = std::to_string(i);
    return std::string(24 - n.size(), 'c') + n;
}

void joinRequests() {
    Lab lab(3);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    b.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; },
              20s);
    const Event created = createGroup(a, "Open House", b.cid(), true);
    const std::string gid = created.get("gid");
    waitForNotice(b, "你被拉入群聊「Open House」");
    JsonPairs asFound =
        rawGroupEvent("join_req", gid, "Open House", a.cid(), a.cid() + "," + b.cid());
    setMember(asFound, "public", "1");
    FakePeers fake(lab, 2, a.ip(), {FakeMode::Absent});  // the attacker's own id, online
    a.waitFor([](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 2; },
              20s);
    NodeLoad quiet = measure(a, b, "quiet", {});
    const size_t bMark = b.eventCount();
    int sent = 0;
    NodeLoad attacked = measure(a, b, "joins", [&](const std::atomic<bool>& stop) {
        lab.inHost(2, [&] {
            for (; !stop && sent < 2000; ++sent) {
                JsonPairs req = asFound;
                setMember(req, "target", sent == 0 ? FakePeers::cid(0) : cidNo(sent));
                req.push_back({"joinerName", "j"});
                sendHeaderFrom(FakePeers::address(0), a.ip(), a.port(), req);
            }
        });
    });
    report("join requests from one host", attacked, quiet);
    int updates = 0;
    size_t members = 0;
    const std::vector<Event> events = b.events();
    for (size_t i = bMark; i < events.size(); ++i)
        if (auto g = groupIn(events[i], gid); g && events[i].view("event") == "groups") {
            ++updates;
            members = std::count(g->members.begin(), g->members.end(), ',') + 1;
        }
    std::printf(
        "  %d requests sent; the member printed %d group changes, the group has %zu members\n",
        sent, updates, members);
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("hostile group benchmarks skipped: %s\n", why.c_str());
        return 0;
    }
    searchAnswers();
    joinRequests();
    return 0;
}
