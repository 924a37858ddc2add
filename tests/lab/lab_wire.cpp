/*
 * Sends hand-made chat headers over TCP and hellos over UDP, and runs fake peers on threads inside
 * a lab host's network. sendRawMessage connects from the calling thread's network stack, so a test
 * calls it inside a host; sendFakeHello uses the network its socket was made in. FakePeers and
 * DatagramCatcher each own one thread that loops until the destructor sets stop_ and joins it.
 * What the catcher's thread receives reaches the test through got_, guarded by mu_.
 */
#include "tests/lab/lab_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/clock.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"

JsonPairs rawChatHeader(const std::string& cid, const std::string& name, const std::string& scope,
                        const std::string& to) {
    // The order matters to callers too: a test drops "scope" by its index, 12, so a member added
    // before it would shift that.
    return {{"type", "chat"},    {"cid", cid},         {"name", name},     {"kind", "text"},
            {"text", ""},        {"fileName", ""},     {"fileSize", "0"},  {"quoteName", ""},
            {"quoteText", ""},   {"mid", ""},          {"quoteId", ""},    {"av", "0"},
            {"scope", scope},    {"to", to},           {"groupName", ""},  {"groupOwner", ""},
            {"groupAllow", "0"}, {"groupMembers", ""}, {"groupNames", ""}, {"groupAnnounce", ""},
            {"groupId", ""},     {"groupPublic", "0"}};
}

// Overwrites in place and keeps the order. A key that is not there changes nothing and is not
// appended.
void setMember(JsonPairs& pairs, const std::string& key, const std::string& value) {
    for (auto& [k, v] : pairs)
        if (k == key) v = value;
}

bool sendRawMessage(const std::string& ip, int port, const JsonPairs& header,
                    const std::string& body, bool awaitHandled) {
    int sock = connectTo(ip, port);
    if (sock == kInvalidSock) return false;
    // The newline ends the header, and the body follows as raw bytes. A failed header send skips
    // the body.
    bool ok = sendAllSock(sock, buildJson(header) + "\n") && sendAllSock(sock, body);
    static const std::atomic<bool> never{false};
    // The flag stays false, so nothing cuts this wait short from our side. Its outcome is not
    // looked at: true still means only that the bytes were sent.
    if (ok && awaitHandled) awaitPeerClose(sock, 30000, never);
    closeSock(sock);
    return ok;
}

bool sendFakeHello(int fromSock, const std::string& toIp, const std::string& cid,
                   const std::string& name, int port, bool probe, int64_t av) {
    JsonPairs hello = {{"type", "hello"},
                       {"cid", cid},
                       {"name", name},
                       {"av", std::to_string(av)},
                       {"port", std::to_string(port)}};
    // The member is left out rather than sent as "0" when this is no probe.
    if (probe) hello.push_back({"probe", "1"});
    return sendDatagram(fromSock, toIp, 38765, buildJson(hello));
}

namespace {

// A listener for one fake peer; a full one gets a backlog of one and that one taken.
void openFakeListener(FakeMode mode, const std::string& ownIp, int port, std::vector<int>& socks) {
    if (mode == FakeMode::Absent) return;
    int s = listenTcp(port);
    socks.push_back(s);
    // A second listen on a listening socket only changes its backlog. Linux still queues one
    // connection at backlog 0, and the connect below takes that place because nothing here
    // accepts.
    if (mode != FakeMode::Full) return;
    ::listen(s, 0);
    socks.push_back(connectTo(ownIp, port));
}

// The port stays 0, so the kernel picks one; only the source address tells the fake peers apart.
int udpFrom(const std::string& ip) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &me.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me);
    return s;
}

}  // namespace

FakePeers::FakePeers(const Lab& lab, int host, const std::string& nodeIp,
                     std::vector<FakeMode> modes) {
    for (size_t i = 0; i < modes.size(); ++i) lab.addAddress(host, address(i) + "/24");
    // nodeIp and modes are captured by copy because the thread outlives the constructor's
    // arguments.
    thread_ = lab.spawnInHost(host, [this, nodeIp, modes] {
        std::vector<int> socks, udp;
        for (size_t i = 0; i < modes.size(); ++i) {
            openFakeListener(modes[i], address(i), kPortBase + static_cast<int>(i), socks);
            udp.push_back(udpFrom(address(i)));
        }
        while (!stop_) {
            for (size_t i = 0; i < modes.size(); ++i)
                sendFakeHello(udp[i], nodeIp, cid(i), "fake" + std::to_string(i),
                              kPortBase + static_cast<int>(i));
            // The second between hellos is slept in ten steps, so the destructor waits about 100
            // ms at most for this pause.
            for (int k = 0; k < 10 && !stop_; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int s : socks) closeSock(s);
        for (int s : udp) closeSock(s);
    });
}

FakePeers::~FakePeers() {
    stop_ = true;
    thread_.join();
}

std::string FakePeers::cid(size_t i) {
    // Starting at 10 keeps the suffix at two digits, and so the ids equally long, up to i = 89.
    return "fa4e000000000000000000" + std::to_string(10 + i);
}

DatagramCatcher::DatagramCatcher(const Lab& lab, int host, const std::string& address) {
    thread_ = lab.spawnInHost(host, [this, address] {
        int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(38765);
        inet_pton(AF_INET, address.c_str(), &me.sin_addr);
        bound_ = ::bind(sock, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0;
        sendFrom_ = sock;
        // Set last, so a constructor that sees ready_ also finds bound_ and sendFrom_ filled in.
        ready_ = true;
        std::string bytes, from;
        while (bound_ && !stop_) {
            // Nothing received leads back to the stop_ test instead of ending the loop.
            if (recvDatagram(sock, bytes, from, 8191, 100) <= 0) continue;
            std::lock_guard lock(mu_);
            got_.emplace_back(parseJson(bytes), from);
        }
        closeSock(sock);
    });
    // A host the thread cannot join leaves the catcher unbound rather than hanging.
    for (int i = 0; i < 1000 && !ready_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

DatagramCatcher::~DatagramCatcher() {
    stop_ = true;
    thread_.join();
}

std::vector<std::pair<JsonMap, std::string>> DatagramCatcher::received() const {
    // Returns a copy, so callers can walk it while the thread goes on appending.
    std::lock_guard lock(mu_);
    return got_;
}

bool DatagramCatcher::sendHello(const std::string& toIp, const std::string& cid,
                                const std::string& name, int port, bool probe, int64_t av) const {
    return sendFakeHello(sendFrom_, toIp, cid, name, port, probe, av);
}

bool DatagramCatcher::send(const std::string& toIp, const std::string& bytes) const {
    return sendDatagram(sendFrom_, toIp, 38765, bytes);
}

bool DatagramCatcher::waitFor(const std::function<bool(const JsonMap&)>& match,
                              int timeoutMs) const {
    // Each round scans from the first datagram, so one that came before the call counts too. The
    // clock is tested after the scan, so even a timeout of 0 looks once.
    for (int64_t until = tickMs() + timeoutMs;;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        for (const auto& [m, from] : received())
            if (match(m)) return true;
        if (tickMs() >= until) return false;
    }
}
