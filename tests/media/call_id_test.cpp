// Which call a signal belongs to: the call id between copies that announced
// it, and the late repeats of an ending from copies that did not.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "media/call_signal.h"
#include "net/peer_caps.h"
#include "tests/media/call_fixture.h"

using Actions = std::vector<std::string>;

namespace {

class CallIdTest : public CallTest {
  protected:
    void TearDown() override {
        clearPeerCapabilities();
        CallTest::TearDown();
    }
    CallSignal of(const std::string& action, const std::string& callId) const {
        CallSignal s = signal(action);
        s.callId = callId;
        return s;
    }
    // The previous call with the peer ended `msAgo` before now.
    void previousCallEnded(int64_t msAgo) {
        call.endedCid = kPeer;
        call.endedTick = tickMs() - msAgo;
    }
};

}  // namespace

TEST_F(CallIdTest, ACapablePeerGetsTheIdInEverySignal) {
    notePeerCapabilities(kPeer, {"callid"});
    callPeer();
    hangupCall();
    const std::vector<JsonMap> lines = peer.waitFor(4);
    ASSERT_EQ(actions(lines), (Actions{"invite", "hangup", "hangup", "hangup"}));
    const std::string id = lines[0].get("callId");
    EXPECT_FALSE(id.empty());
    for (const JsonMap& l : lines) EXPECT_EQ(l.get("callId"), id);
    // The next call has an id of its own.
    discardAll();
    waitCallSignalsSent();
    callPeer();
    const std::vector<JsonMap> next = peer.waitFor(5);
    ASSERT_EQ(next.size(), 5u);
    EXPECT_NE(next[4].get("callId"), id);
}

// A copy of the original protocol gets no member it does not know.
TEST_F(CallIdTest, APeerWithoutTheCapabilityGetsNoId) {
    callPeer();
    hangupCall();
    for (const JsonMap& l : peer.waitFor(4)) EXPECT_FALSE(l.has("callId")) << l.get("action");
    EXPECT_TRUE(call.callId.empty());
}

TEST_F(CallIdTest, SignalsOfAnotherCallAreIgnored) {
    notePeerCapabilities(kPeer, {"callid"});
    callPeer();
    const std::string id = call.callId;
    ASSERT_FALSE(id.empty());
    // A repeat of the last call's hang-up, one without an id, one with a forged id.
    for (const std::string& other : {std::string("0123456789abcdef01234567"), std::string()}) {
        handleCallSignalUi(of("hangup", other));
        handleCallSignalUi(of("reject", other));
        handleCallSignalUi(of("accept", other));
        EXPECT_EQ(call.state, CallState::CallingOut) << other;
    }
    handleCallSignalUi(of("reject", id));
    EXPECT_EQ(call.state, CallState::Idle);
    EXPECT_EQ(statusTexts().toast, "对方已拒绝通话");
}

TEST_F(CallIdTest, TheCalleeAnswersWithTheInvitesId) {
    handleCallSignalUi(of("invite", "feedfacefeedfacefeedface"));
    EXPECT_EQ(call.callId, "feedfacefeedfacefeedface");
    handleCallSignalUi(of("hangup", "0123456789abcdef01234567"));
    EXPECT_EQ(call.state, CallState::RingingIn);
    rejectCall();
    for (const JsonMap& l : peer.waitFor(3)) EXPECT_EQ(l.get("callId"), "feedfacefeedfacefeedface");
}

// The busy answer names the invite's call, so its caller can tell it is for it.
TEST_F(CallIdTest, ABusyAnswerCarriesTheRefusedInvitesId) {
    callPeer();
    peer.waitFor(1);
    SignalCatcher third;
    CallSignal s = of("invite", "feedfacefeedfacefeedface");
    s.cid = "cccccccccccccccccccccccc";
    s.port = third.port();
    handleCallSignalUi(s);
    for (const JsonMap& l : third.waitFor(3))
        EXPECT_EQ(l.get("callId"), "feedfacefeedfacefeedface");
    EXPECT_EQ(call.state, CallState::CallingOut);
}

// Without ids, an ending that follows the previous call's end that closely
// is that call's repeat; later ones, other actions and other peers count.
TEST_F(CallIdTest, WithoutIdsALateEndingOfThePreviousCallIsIgnored) {
    struct Case {
        const char* name;
        int64_t endedMsAgo;
        const char* action;
        bool outgoing;
        CallState after;
    } cases[] = {
        {"hang-up right after", 100, "hangup", true, CallState::CallingOut},
        {"reject right after", kLateEndingMs - 100, "reject", true, CallState::CallingOut},
        {"hang-up to the callee", 100, "hangup", false, CallState::RingingIn},
        {"hang-up later", kLateEndingMs + 10, "hangup", true, CallState::Idle},
        {"reject later", kLateEndingMs + 10, "reject", false, CallState::Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outgoing)
            callPeer();
        else
            handleCallSignalUi(signal("invite"));
        previousCallEnded(c.endedMsAgo);
        handleCallSignalUi(signal(c.action));
        EXPECT_EQ(call.state, c.after);
        endCall("", "");
    }
    // The previous call was with someone else.
    callPeer();
    call.endedCid = "cccccccccccccccccccccccc";
    call.endedTick = tickMs();
    handleCallSignalUi(signal("hangup"));
    EXPECT_EQ(call.state, CallState::Idle);
}

// Ending a call starts the window in which its repeats are recognised.
TEST_F(CallIdTest, EndingACallRemembersItsPeer) {
    callPeer();
    peer.waitFor(1);
    handleCallSignalUi(signal("reject"));
    EXPECT_EQ(call.endedCid, kPeer);
    callPeer();
    handleCallSignalUi(signal("reject"));  // the first call's second reject
    EXPECT_EQ(call.state, CallState::CallingOut);
}
