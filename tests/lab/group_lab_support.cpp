/*
 * Drives lab nodes and imitates group peers for the tests. The waits look through a node's printed
 * events, while the raw sender and the listener speak TCP to nodes directly, one JSON header line
 * per connection. Callers take a node's event count before an action and pass it to a wait, so
 * that older events cannot satisfy it. The listener fills its list on a thread of its own, under a
 * mutex, and tests poll copies of that list.
 */
#include "tests/lab/group_lab_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>

#include "platform/socket.h"

using namespace std::chrono_literals;

// An event is flat, so each group's fields carry its index: the second group is gid1, name1,
// members1 and so on, with count giving how many indexes to try.
std::optional<GroupState> groupIn(const Event& groups, const std::string& gid) {
    const int64_t count = groups.getInt("count");
    for (int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (groups.view("gid" + n) != gid) continue;
        GroupState g;
        g.name = groups.get("name" + n);
        g.owner = groups.get("owner" + n);
        g.members = groups.get("members" + n);
        g.announce = groups.get("announce" + n);
        g.groupId = groups.get("groupId" + n);
        g.names = groups.get("names" + n);
        g.isPublic = groups.view("public" + n) == "1";
        g.allow = groups.view("allow" + n) == "1";
        return g;
    }
    return std::nullopt;
}

// An event that doesn't list the group still reaches `match`, as nullopt, so a test can wait for a
// group to disappear.
std::optional<Event> waitForGroup(
    LabNode& n, const std::string& gid,
    const std::function<bool(const std::optional<GroupState>&)>& match, size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "groups" && match(groupIn(e, gid)); }, 10s,
        from);
}

std::optional<Event> waitForNotice(LabNode& n, const std::string& text, size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "groupnotice" && e.view("text") == text; },
        10s, from);
}

std::optional<Event> waitForToast(LabNode& n, const std::string& text, size_t from) {
    return n.waitFor(
        [&](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; }, 10s,
        from);
}

// The count must be equal, not just reached. Nodes are waited for in turn, each with its own 10
// seconds.
bool allSee(std::initializer_list<LabNode*> nodes, int peers) {
    for (LabNode* n : nodes)
        if (!n->waitFor(
                [&](const Event& e) {
                    return e.view("event") == "users" && e.getInt("count") == peers;
                },
                10s))
            return false;
    return true;
}

Event createGroup(LabNode& n, const std::string& name, const std::string& members, bool isPublic,
                  bool allow) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "createGroup"},
            {"name", name},
            {"members", members},
            {"allow", allow ? "1" : "0"},
            {"public", isPublic ? "1" : "0"}});
    // A timeout gives an empty Event instead of nullopt, so callers check that the gid is not
    // empty.
    return n.waitForEvent("created", 10s, mark).value_or(Event());
}

JsonPairs rawGroupEvent(const std::string& action, const std::string& gid, const std::string& name,
                        const std::string& owner, const std::string& members,
                        const std::string& target) {
    return {{"type", "group"}, {"action", action},   {"gid", gid},   {"name", name},
            {"owner", owner},  {"announce", ""},     {"allow", "0"}, {"groupId", "12345678"},
            {"public", "0"},   {"members", members}, {"names", ""},  {"target", target}};
}

bool sendHeaderFrom(const std::string& fromIp, const std::string& toIp, int port,
                    const JsonPairs& header) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    sockaddr_in me{}, to{};
    me.sin_family = to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, fromIp.c_str(), &me.sin_addr);
    inet_pton(AF_INET, toIp.c_str(), &to.sin_addr);
    // Binding first fixes the source address the receiver sees; the port stays 0, so the system
    // picks one.
    bool ok = ::bind(sock, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
              ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              sendAllSock(sock, buildJson(header) + "\n");
    static const std::atomic<bool> never{false};
    // The result is settled before this wait: true means the header was sent, not that the
    // receiver accepted it.
    if (ok) awaitPeerClose(sock, 10000, never);
    closeSock(sock);
    return ok;
}

GroupEventCounter::GroupEventCounter(const Lab& lab, int host, int port) {
    std::atomic<bool> listening{false};
    thread_ = lab.spawnInHost(host, [this, port, &listening] {
        const int server = listenTcp(port);
        listening = true;
        while (!stop_ && server != kInvalidSock) {
            pollfd p{server, POLLIN, 0};
            // Waiting in 100 ms slices lets the loop notice `stop_`; a blocking accept could hang
            // the destructor's join.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int sock = ::accept(server, nullptr, nullptr);
            if (sock < 0) continue;
            // One thread serves all connections, so a silent sender must not hold it for long.
            setSockTimeouts(sock, 2000);
            SockReader reader(sock);
            std::string line;
            if (reader.readLine(line)) {
                std::lock_guard lock(mu_);
                got_.push_back(parseJson(line));
            }
            closeSock(sock);
        }
        if (server != kInvalidSock) closeSock(server);
    });
    for (int i = 0; i < 1000 && !listening; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

GroupEventCounter::~GroupEventCounter() {
    stop_ = true;
    thread_.join();
}

std::vector<JsonMap> GroupEventCounter::received() const {
    std::lock_guard lock(mu_);
    return got_;
}

bool GroupEventCounter::waitFor(const std::function<bool(const JsonMap&)>& match,
                                int timeoutMs) const {
    // The list is checked before the time, so a timeout of 0 still looks once.
    for (int waited = 0;; waited += 20) {
        for (const JsonMap& m : received())
            if (match(m)) return true;
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
