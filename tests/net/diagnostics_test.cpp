/*
 * Checks the network diagnosis on hand-written data, without opening sockets in the tests
 * themselves. Traffic records become per-interface rows through diagInterfaces and a yes-or-no
 * answer through ownEchoMissing; diagHints derives hints from a finished DiagReport, and diagText
 * prints the report with the hints stored in it. The hint and text tests start from one report
 * that yields no hints and alter it, so a code can be tied to its cause.
 */
#include "net/diagnostics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

uint32_t addr(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

const NetInterface kLo{"lo", addr("127.0.0.1"), addr("255.0.0.0"), true, true, false};
const NetInterface kEth{"eth0", addr("10.77.0.11"), addr("255.255.255.0"), true, false, true};
const NetInterface kWifi{"wlan0", addr("192.168.5.20"), addr("255.255.0.0"), true, false, true};
const NetInterface kDocker{"docker0", addr("172.17.0.1"), addr("255.255.0.0"), true, false, true};

// Keeps the order of the hints, so comparing the result checks their sequence and number as well
// as which ones appear.
std::vector<std::string> codes(const std::vector<DiagHint>& hints) {
    std::vector<std::string> out;
    for (const auto& h : hints) out.push_back(h.code);
    return out;
}

// The baseline for the hint tests. Presence has been up for just 5 seconds, which is below the
// limit for calling an interface silent; a case that wants that hint has to raise the time too.
DiagReport healthy() {
    DiagReport r;
    r.myIp = "10.77.0.11";
    r.presence = {true, true, 0, 0};
    r.presenceUpSeconds = 5;
    r.tcpPort = 38766;
    r.interfaces = {{"eth0", "10.77.0.11", "255.255.255.0", "10.77.0.255", true, 30, 12}};
    r.peers = {{"c1", "B", "10.77.0.12", 38766, 1, true}};
    return r;
}

}  // namespace

TEST(Diagnostics, TrafficIsCountedPerInterface) {
    const std::vector<NetInterface> all = {kLo, kEth, kWifi, kDocker};
    const std::vector<PresenceTraffic> traffic = {
        {0, "255.255.255.255", true},  // leaves where the own address is
        {0, "10.77.0.255", true},
        {0, "192.168.255.255", true},
        {0, "10.9.9.9", true},         // a hand-added far address goes by the route
        {0, "10.77.0.11", false},      // own broadcasts coming back count nowhere
        {0, "192.168.5.20", false},
        {0, "10.77.0.12", false},
        {0, "192.168.7.3", false},
        {0, "192.168.7.4", false},
        {0, "8.8.8.8", false},         // from no own subnet
    };
    // The full list decides which rows exist, while the lanInterfaces selection decides which of
    // them count as sending hellos. That is why docker0 gets a row with a broadcast address but no
    // outgoing hellos.
    const auto rows = diagInterfaces(all, lanInterfaces(all), "10.77.0.11", traffic);
    ASSERT_EQ(rows.size(), 4u);
    struct Want {
        const char* name;
        const char* broadcast;
        bool out;
        int sent, heard;
    };
    const Want want[] = {{"lo", "", false, 0, 0},
                         {"eth0", "10.77.0.255", true, 3, 1},
                         {"wlan0", "192.168.255.255", true, 1, 2},
                         {"docker0", "172.17.255.255", false, 0, 0}};
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].name, want[k].name);
        EXPECT_EQ(rows[k].broadcast, want[k].broadcast) << want[k].name;
        EXPECT_EQ(rows[k].hellosOut, want[k].out) << want[k].name;
        EXPECT_EQ(rows[k].sent, want[k].sent) << want[k].name;
        EXPECT_EQ(rows[k].heard, want[k].heard) << want[k].name;
    }
}

TEST(Diagnostics, MissingEchoNeedsABroadcastOldEnoughAndNothingHeard) {
    const std::vector<NetInterface> all = {kLo, kEth};
    const int64_t now = 100000;
    // `old` lies one millisecond beyond the grace period, so its echo is overdue; `fresh` was sent
    // only 10 ms ago and may still be answered.
    const int64_t old = now - kEchoGraceMs - 1, fresh = now - 10;
    EXPECT_TRUE(ownEchoMissing({{old, "10.77.0.255", true}}, all, now));
    EXPECT_TRUE(ownEchoMissing({{old, "255.255.255.255", true}}, all, now));
    EXPECT_FALSE(ownEchoMissing({{fresh, "10.77.0.255", true}}, all, now));
    EXPECT_FALSE(ownEchoMissing({{old, "10.77.0.255", true}, {fresh, "10.77.0.11", false}}, all,
                                now));
    // Unicast probes to far addresses are not answered by this machine.
    EXPECT_FALSE(ownEchoMissing({{old, "10.1.2.3", true}}, all, now));
    // With nothing sent there is no echo to miss.
    EXPECT_FALSE(ownEchoMissing({}, all, now));
}

TEST(Diagnostics, Hints) {
    struct Case {
        const char* what;
        std::function<void(DiagReport&)> change;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"all well", [](DiagReport&) {}, {}},
        {"presence port not bound",
         [](DiagReport& r) { r.presence = {true, false, EADDRINUSE, 0}; },
         {"udp_unbound"}},
        {"nothing comes in", [](DiagReport& r) { r.ownEchoMissing = true; }, {"udp_blocked"}},
        {"no TCP port", [](DiagReport& r) { r.tcpPort = 0; }, {"tcp_unbound"}},
        {"an interface silent for a minute",
         [](DiagReport& r) {
             // Exactly the limit already counts as long enough. Both added interfaces heard
             // nothing, but only wlan0 sends hellos, so a single hint is expected.
             r.presenceUpSeconds = kSilentInterfaceSeconds;
             r.interfaces.push_back({"wlan0", "192.168.5.20", "255.255.0.0", "192.168.255.255",
                                     true, 30, 0});
             r.interfaces.push_back({"docker0", "172.17.0.1", "255.255.0.0", "172.17.255.255",
                                     false, 0, 0});
         },
         {"iface_silent"}},
        {"silent, but not for a minute yet",
         [](DiagReport& r) { r.interfaces[0].heard = 0; }, {}},
        {"blocked UDP says it once, not per interface",
         [](DiagReport& r) {
             // The uptime and the zero count would be enough for iface_silent on their own; the
             // missing echo explains them both and must replace that hint.
             r.ownEchoMissing = true;
             r.presenceUpSeconds = 600;
             r.interfaces[0].heard = 0;
         },
         {"udp_blocked"}},
        {"a peer heard whose TCP port does not answer",
         [](DiagReport& r) {
             // The final false says that the peer's TCP port did not answer; the healthy peer has
             // true in that place.
             r.peers.push_back({"c2", "C", "10.77.0.7", 38766, 2, false});
         },
         {"peer_tcp_blocked"}},
    };
    for (const Case& c : cases) {
        // A new report for each case keeps one case's changes out of the next.
        DiagReport r = healthy();
        c.change(r);
        EXPECT_EQ(codes(diagHints(r)), c.codes) << c.what;
    }
    DiagReport r = healthy();
    r.peers.push_back({"c2", "C", "10.77.0.7", 38766, 2, false});
    const auto hints = diagHints(r);
    ASSERT_EQ(hints.size(), 1u);
    // The code alone does not help a user, so the text must name the peer concerned and the port
    // range to open.
    EXPECT_NE(hints[0].text.find("10.77.0.7"), std::string::npos);
    EXPECT_NE(hints[0].text.find("TCP 38766–38785"), std::string::npos);
}

TEST(Diagnostics, TextNamesEveryPart) {
    DiagReport r = healthy();
    // diagText is handed nothing but the report, so the hints must be stored in it first, and
    // worked out again after the presence state changes below.
    r.hints = diagHints(r);
    const std::string t = diagText(r);
    for (const char* part : {"10.77.0.11", "TCP 38766", "eth0", "10.77.0.255", "255.255.255.0",
                             "10.77.0.12", "应答", "没有发现问题"})
        EXPECT_NE(t.find(part), std::string::npos) << part << "\n" << t;
    r.presence = {true, false, EADDRINUSE, 0};
    r.hints = diagHints(r);
    EXPECT_NE(diagText(r).find("Address already in use"), std::string::npos) << diagText(r);
}
