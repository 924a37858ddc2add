// The network diagnostics see what a firewall does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

// Empty when nft can filter inside a lab host, else why not.
std::string nftUnavailableReason(const Lab& lab) {
    // A shell lookup alone is not enough: nft can be installed and still be refused inside the
    // host, so the second check runs it there. Tests skip with the returned text, and an empty
    // string lets them go on.
    if (system("command -v nft >/dev/null 2>&1") != 0) return "nft is not installed";
    if (lab.run(0, "nft list tables") != 0) return "nft cannot filter in a namespace here";
    return {};
}

// Drops what arrives for `match` ("udp dport 38765") in the host's input.
bool dropInput(const Lab& lab, int host, const std::string& match) {
    // The three commands are joined by &&, so one failure makes the whole call return false.
    // Single quotes keep the shell from reading the braces and the semicolon. The chain states no
    // policy, so traffic that does not fit `match` is still accepted.
    return lab.run(host, "nft add table inet lab && "
                         "nft add chain inet lab in '{ type filter hook input priority 0; }' && "
                         "nft add rule inet lab in " + match + " drop") == 0;
}

std::vector<std::string> hintCodes(const Event& diag) {
    std::vector<std::string> out;
    // Hints are numbered from zero: a report with "hints" 2 holds hint0 and hint1. No hints gives
    // an empty list.
    for (int64_t k = 0; k < diag.getInt("hints"); ++k) out.push_back(diag.get("hint" + std::to_string(k)));
    return out;
}

bool hasHint(const Event& diag, const std::string& code) {
    const auto codes = hintCodes(diag);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<Event> diagnose(LabNode& n) {
    // The mark is taken before the command goes out, so a report from an earlier request cannot
    // pass for this one.
    const size_t mark = n.eventCount();
    n.send({{"cmd", "diag"}});
    return n.waitForEvent("diag", 10s, mark);
}

// Asks until the report holds `code`; the missing echo shows once the first
// hellos are a few seconds old.
std::optional<Event> diagnoseUntil(LabNode& n, const std::string& code) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<Event> d;
    while (std::chrono::steady_clock::now() < deadline) {
        d = diagnose(n);
        // An empty result means the node did not answer at all, and asking stops there. At the
        // deadline the last report comes back even without `code`, so callers must still check for
        // the hint.
        if (!d || hasHint(*d, code)) return d;
        std::this_thread::sleep_for(500ms);
    }
    return d;
}

bool listsOne(const Event& e) {
    return e.view("event") == "users" && e.getInt("count") == 1;
}

}  // namespace

TEST(LabDiagnostics, ReportListsInterfacesPortsAndPeers) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor(listsOne, 4s));
    auto d = diagnose(a);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get("udpBound"), "1");
    EXPECT_EQ(d->getInt("tcpPort"), a.port());
    bool sawEth0 = false;
    for (int64_t k = 0; k < d->getInt("ifaces"); ++k) {
        const std::string n = std::to_string(k);
        // Other interfaces are passed over; sawEth0 fails the test if the loop never reached the
        // checks below.
        if (d->get("if" + n) != "eth0") continue;
        sawEth0 = true;
        EXPECT_EQ(d->get("addr" + n), lab.ip(0));
        EXPECT_EQ(d->get("mask" + n), "255.255.255.0");
        EXPECT_EQ(d->get("brd" + n), "10.77.0.255");
        EXPECT_EQ(d->get("out" + n), "1");
        EXPECT_GT(d->getInt("sent" + n), 0);
        EXPECT_GT(d->getInt("heard" + n), 0);
    }
    EXPECT_TRUE(sawEth0);
    ASSERT_EQ(d->getInt("peers"), 1);
    EXPECT_EQ(d->get("peerIp0"), lab.ip(1));
    EXPECT_EQ(d->get("peerTcp0"), "1");
    EXPECT_EQ(hintCodes(*d), std::vector<std::string>{});
}

TEST(LabDiagnostics, DroppedPresencePortGivesTheFirewallHint) {
    LAB_REQUIRED();
    Lab lab(2);
    if (auto why = nftUnavailableReason(lab); !why.empty()) GTEST_SKIP() << why;
    // The rule is in place before A starts, so not one hello reaches A before the filter.
    ASSERT_TRUE(dropInput(lab, 0, "udp dport 38765"));
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    // A's hellos still leave: B hears it; A hears nothing, not even itself.
    ASSERT_TRUE(b.waitFor(listsOne, 4s));
    auto d = diagnoseUntil(a, "udp_blocked");
    ASSERT_TRUE(d);
    EXPECT_TRUE(hasHint(*d, "udp_blocked")) << d->get("text");
    EXPECT_EQ(d->getInt("peers"), 0);
    auto fine = diagnose(b);
    ASSERT_TRUE(fine);
    EXPECT_FALSE(hasHint(*fine, "udp_blocked")) << fine->get("text");
}

TEST(LabDiagnostics, DroppedTcpPortsGiveThePeerHint) {
    LAB_REQUIRED();
    Lab lab(2);
    if (auto why = nftUnavailableReason(lab); !why.empty()) GTEST_SKIP() << why;
    // Only TCP into B is dropped. Presence over UDP still works, so A lists B as a peer, and B can
    // still connect to A.
    ASSERT_TRUE(dropInput(lab, 1, "tcp dport 38766-38785"));
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor(listsOne, 4s));
    auto d = diagnose(a);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->getInt("peers"), 1);
    EXPECT_EQ(d->get("peerTcp0"), "0");
    // The whole list is compared, so a second, unrelated hint would fail the test as well.
    ASSERT_EQ(hintCodes(*d), std::vector<std::string>{"peer_tcp_blocked"}) << d->get("text");
    EXPECT_NE(d->get("hintText0").find(lab.ip(1)), std::string::npos);
    // The other way round the port answers.
    ASSERT_TRUE(b.waitFor(listsOne, 4s));
    auto back = diagnose(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("peerTcp0"), "1");
}
