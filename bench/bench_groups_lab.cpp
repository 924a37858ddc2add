// Group figures measured in the lab (needs root; prints why when it cannot
// run): an announcement to a group of 50 members, all alive and with 10 of
// them dead, beside a one-by-one loop over the same members; and a search
// among 100 nodes that each hold a public group. Figures only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "platform/socket.h"
#include "tests/core/numbered.h"
#include "tests/lab/group_lab_support.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

using Nodes = std::vector<std::unique_ptr<LabNode>>;

Nodes startNodes(const Lab& lab, int count) {
    Nodes nodes;
    // Node i runs on host i. The announcement depends on this when it uses one index both for the
    // `dead` flag and for the host whose link it cuts.
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_unique<LabNode>(lab, i, numbered("N", i)));
    // All nodes are started before the first wait, so their start-up overlaps. Each one must see
    // all the others: with 50 nodes, a count of 49.
    for (auto& n : nodes)
        n->waitFor([&](const Event& e) {
            return e.view("event") == "users" && e.getInt("count") == count - 1;
        }, 60s);
    return nodes;
}

// Waits for the notice at each of `nodes[from..]` that are alive; the time the
// last one arrived (ms after `start`) and how many did.
std::pair<int64_t, int> noticeArrivals(Nodes& nodes, const std::vector<bool>& dead,
                                       const std::string& text, const std::vector<size_t>& marks,
                                       int64_t start) {
    int64_t last = 0;
    int reached = 0;
    // Starts at 1 because node 0 is the sender. The nodes are waited for in turn, yet a notice
    // that came earlier is found at once through its mark: with arrivals at 30 ms and 10 ms, the
    // second wait returns immediately and `last` stays about 30. `dead` and `marks` must be as
    // long as `nodes`.
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (dead[i]) continue;
        if (nodes[i]->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "groupnotice" && e.view("text") == text;
                },
                20s, marks[i])) {
            ++reached;
            last = std::max(last, tickMs() - start);
        }
    }
    return {last, reached};
}

// Call this before sending, so that a wait starting at these marks sees a quick notice but no
// older event.
std::vector<size_t> marksOf(Nodes& nodes) {
    std::vector<size_t> marks;
    for (auto& n : nodes) marks.push_back(n->eventCount());
    return marks;
}

void announcement(int count, int deadCount) {
    Lab lab(count);
    Nodes nodes = startNodes(lab, count);
    std::string members;
    // Comma-separated cids of everyone but node 0, which creates the group.
    for (size_t i = 1; i < nodes.size(); ++i) members += (i > 1 ? "," : "") + nodes[i]->cid();
    const Event created = createGroup(*nodes[0], "Bench", members, false);
    const std::string conv = created.get("conv"), gid = created.get("gid");
    // Every member must have the group before the first announcement is timed, or joining would
    // become part of the figure.
    for (size_t i = 1; i < nodes.size(); ++i) waitForNotice(*nodes[i], "你被拉入群聊「Bench」");
    std::vector<bool> dead(nodes.size(), false);

    // Each call needs a text of its own, since the arrivals are recognised by the full notice
    // text.
    auto announce = [&](const std::string& text) {
        std::vector<size_t> marks = marksOf(nodes);
        const int64_t start = tickMs();
        nodes[0]->send({{"cmd", "manage"}, {"conv", conv}, {"action", "announce"}, {"text", text}});
        return noticeArrivals(nodes, dead, "群聊「Bench」新公告：" + text, marks, start);
    };
    // The same event sent one member after the other, as a plain loop would.
    auto sequential = [&](const std::string& text) {
        // Unlike the list given to createGroup, `members` here begins with the owner. The gid and
        // groupId come from the created event, so the line names the group the nodes already hold.
        JsonPairs h = {{"type", "group"},  {"action", "announce"}, {"gid", gid},
                       {"name", "Bench"},  {"owner", nodes[0]->cid()}, {"announce", text},
                       {"allow", "0"},     {"groupId", created.get("groupId")},
                       {"public", "0"},    {"members", nodes[0]->cid() + "," + members},
                       {"names", ""},      {"target", ""}};
        const std::string line = buildJson(h) + "\n";
        std::vector<size_t> marks = marksOf(nodes);
        const int64_t start = tickMs();
        // Runs in host 0, so the connections come from the owner's address. The thread uses locals
        // by reference and therefore has to be joined before this lambda returns.
        std::thread loop = lab.spawnInHost(0, [&] {
            for (size_t i = 1; i < nodes.size(); ++i) {
                const int s = connectTo(nodes[i]->ip(), nodes[i]->port());
                // A member that cannot be reached is skipped, but the time its connect took has
                // already delayed everyone after it. That is the cost this baseline shows.
                if (s == kInvalidSock) continue;
                sendAllSock(s, line);
                closeSock(s);
            }
        });
        // The arrivals are timed while the loop is still sending, from the same `start`, so both
        // ways are measured alike.
        auto result = noticeArrivals(nodes, dead, "群聊「Bench」新公告：" + text, marks, start);
        loop.join();
        return result;
    };

    auto [allMs, allReached] = announce("all alive");
    auto [seqMs, seqReached] = sequential("one by one");
    std::printf("announcement to %d members, all alive: %d reached, the last after %.3f s; "
                "one-by-one loop: %d after %.3f s (goal <= 1 s)\n",
                count - 1, allReached, allMs / 1000.0, seqReached, seqMs / 1000.0);

    // Dead: still in every peer table, but their links drop everything.
    for (int i = 1; i <= deadCount; ++i) {
        // For 50 nodes and 10 dead this gives 4, 9, 14 and so on up to 49. It never gives 0, the
        // sender, and the hosts differ as long as there are at least `deadCount` members.
        const int host = i * (count - 1) / deadCount;  // spread over the member order
        // The flag makes noticeArrivals pass over this node; without it each dead one would cost
        // the full 20 s wait.
        dead[size_t(host)] = true;
        lab.run(host, "ip link set eth0 down");
    }
    auto [deadMs, deadReached] = announce("some dead");
    auto [seqDeadMs, seqDeadReached] = sequential("one by one, some dead");
    std::printf("  with %d of them dead: %d live reached, the last after %.3f s; one-by-one loop: "
                "%d after %.3f s (goal <= 1 s)\n",
                deadCount, deadReached, deadMs / 1000.0, seqDeadReached, seqDeadMs / 1000.0);
}

void search(int count) {
    Lab lab(count + 1);  // the last host is a bare socket: the baseline
    Nodes nodes = startNodes(lab, count);
    // Node 0 gets no group, so a complete search finds count - 1 of them.
    for (int i = 1; i < count; ++i) createGroup(*nodes[size_t(i)], "Club " + std::to_string(i), "", true);
    LabNode& searcher = *nodes[0];
    const size_t mark = searcher.eventCount();
    const int64_t start = tickMs();
    searcher.send({{"cmd", "search"}, {"text", "club"}});
    auto first = searcher.waitFor(
        [](const Event& e) { return e.view("event") == "found" && e.getInt("count") >= 1; }, 10s,
        mark);
    const int64_t firstMs = tickMs() - start;
    // Waits from the same mark as the first wait, so an event that already held the full count is
    // found at once. `all` is empty after a timeout, and the figure is then printed as "-".
    auto all = searcher.waitFor(
        [&](const Event& e) { return e.view("event") == "found" && e.getInt("count") == count - 1; },
        10s, mark);
    const int64_t allMs = tickMs() - start;
    int64_t got = 0;
    // The highest count reported, which still tells how far the search got when the full count
    // never came.
    for (const Event& e : searcher.events())
        if (e.view("event") == "found") got = std::max(got, e.getInt("count"));
    std::printf("search among %d nodes with %d public groups: first answer after %s ms (goal <= "
                "100), %lld of %d after %s ms (goal <= 1000)\n",
                count, count - 1, first ? std::to_string(firstMs).c_str() : "-",
                static_cast<long long>(got), count - 1,
                all ? std::to_string(allMs).c_str() : "-");

    // Baseline: the same search from a bare socket that only counts answers.
    DatagramCatcher bare(lab, count, lab.ip(count));
    // A cid none of the nodes was given by this program; answers carry it back as "toCid", and
    // that is how they are told from other datagrams.
    const std::string cid = "999999999999999999999999";
    const int64_t t0 = tickMs();
    const std::string query =
        buildJson({{"type", "group_search"}, {"cid", cid}, {"query", "club"}});
    // Node 0 is asked too but holds no group, so the wait below expects count - 1 answers.
    for (int i = 0; i < count; ++i) bare.send(lab.ip(i), query);  // no broadcast from a bare socket
    // Counts afresh over everything received so far, so the predicates below ignore the message
    // they are handed.
    auto answers = [&] {
        int n = 0;
        for (const auto& [m, from] : bare.received()) n += m.view("toCid") == cid;
        return n;
    };
    bare.waitFor([&](const JsonMap&) { return answers() >= 1; }, 10000);
    const int64_t bareFirst = tickMs() - t0;
    bare.waitFor([&](const JsonMap&) { return answers() >= count - 1; }, 10000);
    std::printf("  bare socket, same search: first answer after %lld ms, %d answers after %lld ms\n",
                static_cast<long long>(bareFirst), answers(),
                static_cast<long long>(tickMs() - t0));
}

}  // namespace

int main() {
    std::string why = labUnavailableReason();
    if (!why.empty()) {
        std::printf("group lab benchmarks skipped: %s\n", why.c_str());
        return 0;
    }
    raiseOpenFileLimit();
    const char* members = std::getenv("PARLORA_BENCH_GROUP");
    const char* nodes = std::getenv("PARLORA_BENCH_NODES");
    // The number includes the owner: 50 means 49 members. The minimum of 12 leaves 11 members, of
    // whom 10 die and one stays alive to be timed. Text that is not a number reads as 0 and is
    // raised to the minimum.
    announcement(members ? std::max(12, std::atoi(members)) : 50, 10);
    // At least 2 nodes, so that there is one group to find besides the searcher.
    search(nodes ? std::max(2, std::atoi(nodes)) : 100);
    return 0;
}
