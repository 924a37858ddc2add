// Capabilities announced in hellos: which names count, and that a cid keeps
// what it once announced.
#include "net/peer_caps.h"

#include <gtest/gtest.h>

#include "core/registries.h"
#include "net/presence.h"
#include "tests/core/numbered.h"

namespace {

// The capability record, the user table and the address bindings are all process-wide. Each test
// starts with them empty, since a cid left bound to an address by one test would change how the
// next test's hellos are judged.
class PeerCaps : public ::testing::Test {
  protected:
    void SetUp() override {
        g_myCid = "00112233445566778899aabb";
        g_myName.set("Me");
        clearPeerCapabilities();
        std::lock_guard lock(g_usersMu);
        g_users.clear();
        g_addressBindings.clear();
    }
    void TearDown() override { clearPeerCapabilities(); }
    // A null `caps` leaves the member out altogether, while an empty string would send it empty.
    // The arguments are pasted in unescaped, so they must not contain quotes or backslashes.
    static std::string hello(const std::string& cid, const char* caps) {
        std::string h =
            R"({"type":"hello","cid":")" + cid + R"(","name":"B","av":"0","port":"38766")";
        if (caps) h += std::string(R"(,"caps":")") + caps + '"';
        return h + "}";
    }
};

}  // namespace

// Names must match exactly: case counts, blanks are not trimmed and a prefix such as "call" is not
// enough. Empty items between commas are skipped, so "opus,callid,,vp8" leaves just "callid".
TEST_F(PeerCaps, OnlyKnownNamesAreTakenEachOnce) {
    struct Case {
        const char* caps;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"callid", {"callid"}},
        {"callid,callid", {"callid"}},
        {"opus,callid,,vp8", {"callid"}},
        {",callid,", {"callid"}},
        {"CALLID", {}},
        {"callid ", {}},
        {"call", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCapabilities(c.caps), c.names) << c.caps;
    EXPECT_EQ(ownCapabilities(), "callid");
}

TEST_F(PeerCaps, AHelloAnnouncesAndALaterOneNeverTakesItBack) {
    const std::string cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
    // All hellos here come from one address, so the cid stays bound to it and only the capability
    // rule is at work.
    handlePresenceDatagram(hello(cid, nullptr), "10.0.0.9");
    EXPECT_FALSE(peerHasCapability(cid, kCapCallId));
    handlePresenceDatagram(hello(cid, "callid"), "10.0.0.9");
    EXPECT_TRUE(peerHasCapability(cid, kCapCallId));
    // A hello without the member, or naming nothing known, is no downgrade.
    handlePresenceDatagram(hello(cid, nullptr), "10.0.0.9");
    handlePresenceDatagram(hello(cid, "x"), "10.0.0.9");
    EXPECT_TRUE(peerHasCapability(cid, kCapCallId));
    EXPECT_FALSE(peerHasCapability(cid, "x"));
    EXPECT_FALSE(peerHasCapability("cccccccccccccccccccccccc", kCapCallId));
}

// Another address claiming a live peer's cid gives that cid nothing.
TEST_F(PeerCaps, AnImpostorsHelloAnnouncesNothing) {
    const std::string cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
    handlePresenceDatagram(hello(cid, nullptr), "10.0.0.9");
    handlePresenceDatagram(hello(cid, "callid"), "10.0.0.66");
    EXPECT_FALSE(peerHasCapability(cid, kCapCallId));
}

TEST_F(PeerCaps, PeersBeyondTheBoundAreNotRecordedButKnownOnesStay) {
    // Filling the record directly avoids the separate bounds that presence puts on the peer table.
    for (size_t i = 0; i < kMaxCapabilityPeers; ++i)
        notePeerCapabilities(numbered("p", i), {"callid"});
    notePeerCapabilities("late", {"callid"});
    EXPECT_FALSE(peerHasCapability("late", kCapCallId));
    // The first entry must survive: a full record refuses newcomers and does not push out the
    // oldest.
    EXPECT_TRUE(peerHasCapability(numbered("p", 0), kCapCallId));
    EXPECT_TRUE(peerHasCapability(numbered("p", kMaxCapabilityPeers - 1), kCapCallId));
}
