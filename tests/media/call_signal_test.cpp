// Reading "call" headers from the wire and writing our own.
#include <gtest/gtest.h>

#include "core/registries.h"
#include "media/call_signal.h"
#include "tests/media/signal_catcher.h"

namespace {

// Checks call headers in both directions. Reading builds JSON from member pairs and runs it
// through parseCallSignal, while writing compares the finished text of callSignalLine. Sending
// goes over loopback to a SignalCatcher, which shows what really arrived. The globals g_myCid,
// g_myName and g_tcpPort feed these functions and are not reset between tests, so a test sets the
// ones its expectations depend on.
const std::string kMe = "aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kPeer = "bbbbbbbbbbbbbbbbbbbbbbbb";

// g_myCid has to be set before parsing, because a header carrying our own id is dropped. The
// address is passed beside the JSON, as the header has no member for it.
std::optional<CallSignal> parse(JsonPairs pairs) {
    g_myCid = kMe;
    return parseCallSignal(parseJson(buildJson(pairs)), "10.0.0.5");
}

}  // namespace

TEST(CallSignalParse, TakesEveryMember) {
    auto s = parse({{"type", "call"},
                    {"action", "invite"},
                    {"cid", kPeer},
                    {"name", "Bea"},
                    {"audioPort", "40000"},
                    {"video", "1"},
                    {"videoPort", "40001"},
                    {"port", "38770"}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->action, "invite");
    EXPECT_EQ(s->cid, kPeer);
    EXPECT_EQ(s->name, "Bea");
    EXPECT_EQ(s->ip, "10.0.0.5");
    EXPECT_EQ(s->audioPort, 40000);
    EXPECT_TRUE(s->video);
    EXPECT_EQ(s->videoPort, 40001);
    EXPECT_EQ(s->port, 38770);
}

// The valid range is 1 to 65535, with both ends and their neighbours tried. A bad media port falls
// back to its default, 38767 for audio or 38768 for video, but a bad signal port becomes 0, which
// means there is no port to answer to.
TEST(CallSignalParse, PortsOutsideTheRangeCountAsMissing) {
    struct Case {
        const char* value;
        int audio, video, tcp;
    } cases[] = {
        {nullptr, 38767, 38768, 0}, {"0", 38767, 38768, 0},   {"-5", 38767, 38768, 0},
        {"65536", 38767, 38768, 0}, {"1", 1, 1, 1},           {"65535", 65535, 65535, 65535},
        {"x", 38767, 38768, 0},     {"99999999999", 38767, 38768, 0},
    };
    for (const Case& c : cases) {
        JsonPairs p = {{"action", "accept"}, {"cid", kPeer}};
        // A null value leaves the keys out altogether, so a missing member is tested apart from an
        // unusable one.
        if (c.value)
            for (const char* key : {"audioPort", "videoPort", "port"}) p.emplace_back(key, c.value);
        auto s = parse(p);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->audioPort, c.audio) << (c.value ? c.value : "missing");
        EXPECT_EQ(s->videoPort, c.video) << (c.value ? c.value : "missing");
        EXPECT_EQ(s->port, c.tcp) << (c.value ? c.value : "missing");
        EXPECT_FALSE(s->video);
    }
}

TEST(CallSignalParse, DropsSendersThatNameNoPrivateChat) {
    for (const std::string& cid : {std::string(), kMe, std::string("public"), std::string("group:x")})
        EXPECT_FALSE(parse({{"action", "hangup"}, {"cid", cid}})) << cid;
}

// The whole text is compared, so order, quoting and numbers written as strings all count. Without
// an id argument there must be no callId member at all.
TEST(CallSignalLine, MembersInOrder) {
    g_myCid = kMe;
    g_myName.set("Me");
    g_tcpPort = 38771;
    EXPECT_EQ(callSignalLine("hangup", true),
              "{\"type\":\"call\",\"action\":\"hangup\",\"cid\":\"" + kMe +
                  "\",\"name\":\"Me\",\"audioPort\":\"38767\",\"video\":\"1\","
                  "\"videoPort\":\"38768\",\"port\":\"38771\"}");
}

TEST(CallSignalLine, ACallIdComesLast) {
    g_myCid = kMe;
    g_myName.set("Me");
    g_tcpPort = 38771;
    EXPECT_EQ(callSignalLine("accept", false, "c0ffee"),
              "{\"type\":\"call\",\"action\":\"accept\",\"cid\":\"" + kMe +
                  "\",\"name\":\"Me\",\"audioPort\":\"38767\",\"video\":\"0\","
                  "\"videoPort\":\"38768\",\"port\":\"38771\",\"callId\":\"c0ffee\"}");
}

// An id over the limit is dropped whole rather than shortened, and the signal itself is still
// accepted. In the last row half the limit in bytes triples to one and a half times the limit, so
// it comes out empty.
TEST(CallSignalParse, TakesACallIdUpToItsLimit) {
    struct Case {
        std::string sent;
        std::string taken;
    } cases[] = {
        {"", ""},
        {"feedface", "feedface"},
        {std::string(kCallIdMaxBytes, 'a'), std::string(kCallIdMaxBytes, 'a')},
        {std::string(kCallIdMaxBytes + 1, 'a'), ""},
        // Each invalid byte becomes U+FFFD, three bytes: the limit holds after that.
        {std::string(kCallIdMaxBytes / 2, '\xff'), ""},
    };
    for (const Case& c : cases) {
        auto s = parse({{"action", "hangup"}, {"cid", kPeer}, {"callId", c.sent}});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->callId, c.taken) << c.sent.size();
    }
}

// The catcher's count runs on across sends: one invite, then three rejects, makes four lines.
TEST(CallSignalSend, EndingSignalsGoThreeTimesOthersOnce) {
    SignalCatcher peer;
    sendCallSignalTo("127.0.0.1", peer.port(), "invite", false);
    EXPECT_EQ(peer.waitFor(1).size(), 1u);
    sendCallSignalTo("127.0.0.1", peer.port(), "reject", false);
    EXPECT_EQ(peer.waitFor(4).size(), 4u);
    EXPECT_EQ(callSignalAttempts("hangup"), 3);
    EXPECT_EQ(callSignalAttempts("accept"), 1);
    // Nothing to send to: no address or no port.
    sendCallSignalTo("", peer.port(), "invite", false);
    sendCallSignalTo("127.0.0.1", 0, "invite", false);
}
