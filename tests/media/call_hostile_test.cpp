// Call signals from a host that lies or floods: an online peer's cid from
// another address, and invites with a new cid each.
#include <gtest/gtest.h>

#include <cstdio>

#include "media/call_invite_budget.h"
#include "media/call_signal.h"
#include "tests/media/call_fixture.h"
#include "tests/media/thread_count.h"

namespace {

using Actions = std::vector<std::string>;

// The five characters of the prefix and 19 digits padded with zeros make 24, and the closing zero
// fills the 25th place. Each `i` gives a different cid.
std::string inventedCid(int i) {
    char cid[25];
    std::snprintf(cid, sizeof cid, "f100d%019d", i);
    return cid;
}

// Counts over all chats, since each invented cid has a chat of its own and records() looks at one
// only.
size_t allCallRecords() {
    size_t n = 0;
    for (const Msg* m : g_msgs) n += m->kind == MsgKind::Call;
    return n;
}

}  // namespace

TEST_F(CallTest, SignalsInAnOnlinePeersNameFromElsewhereAreDropped) {
    struct Case {
        const char* name;
        bool busy;  // calling the peer when the forgery comes
        const char* action;
    } cases[] = {
        {"invite while idle", false, "invite"},
        {"invite while calling", true, "invite"},
        {"accept", true, "accept"},
        {"reject", true, "reject"},
        {"hangup", true, "hangup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discardAll();
        // The forged signal names the forger's port, so any answer to it, even a reject, would
        // land in that catcher.
        SignalCatcher real, forger;
        addOnlinePeer(kPeer, "Bea", real.port());
        if (c.busy) {
            g_currentConv = kPeer;
            startCall(false);
            real.waitFor(1);
        }
        const int showsBefore = shows;
        CallSignal s = signal(c.action, kPeer, "127.0.0.9");
        s.port = forger.port();
        handleCallSignalUi(s);
        EXPECT_EQ(call.state, c.busy ? CallState::CallingOut : CallState::Idle);
        EXPECT_EQ(shows, showsBefore);
        EXPECT_TRUE(records().empty());
        // Signals are sent in the background, so an empty catcher proves nothing until the sending
        // is done.
        waitCallSignalsSent();
        EXPECT_TRUE(forger.lines().empty());
        endCall("", "");
    }
    // The peer itself, from its own address, still rings.
    handleCallSignalUi(signal("invite"));
    EXPECT_EQ(call.state, CallState::RingingIn);
}

// A call is already ringing out during the flood, so each invite meets a busy line. The limits
// tell whether threads, records and answers stay bounded for one address as well as for many.
TEST_F(CallTest, AnInviteFloodCostsNoThreadAndFewRecords) {
    struct Case {
        const char* name;
        int addresses;  // the invites come from this many addresses in turn
        // An answer is three reject lines, hence the factor 3 on the answer limits.
        size_t maxRecords, maxAnswers;
    } cases[] = {
        {"one address", 1, InviteBudget::kPerMinute, kBusyAnswersPerAddress * 3},
        {"many addresses", 1000, InviteBudget::kAddresses, kBusyAnswersQueued * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discardAll();
        // A fresh budget, or the first flood would already have used up part of what the second
        // case measures.
        call.invites = InviteBudget{};
        callPeer();
        peer.waitFor(1);
        SignalCatcher flooder;
        const long threadsBefore = threadsNow();
        long threadsMost = threadsBefore;
        for (int i = 0; i < 1000; ++i) {
            const int a = i % c.addresses;
            const std::string ip =
                "127.1." + std::to_string(a / 250) + "." + std::to_string(1 + a % 250);
            CallSignal s = signal("invite", inventedCid(i), ip);
            s.port = flooder.port();
            handleCallSignalUi(s);
            if (i % 100 == 0) threadsMost = std::max(threadsMost, threadsNow());
        }
        EXPECT_LE(threadsMost, threadsBefore + 2);
        EXPECT_EQ(call.state, CallState::CallingOut);
        EXPECT_EQ(call.peer.cid, kPeer);
        // At least one record and one answer are required too, so dropping every invite would not
        // pass.
        EXPECT_GT(allCallRecords(), 0u);
        EXPECT_LE(allCallRecords(), c.maxRecords);
        waitCallSignalsSent();
        const size_t answers = flooder.lines().size();
        EXPECT_GT(answers, 0u);
        EXPECT_LE(answers, c.maxAnswers);
        for (const JsonMap& l : flooder.lines()) EXPECT_EQ(l.get("action"), "reject");
        hangupCall();
    }
}

TEST_F(CallTest, AnAddressPastItsBudgetIsAnsweredButNeitherRingsNorRecords) {
    const std::string ip = "127.0.0.5";
    for (size_t i = 0; i < InviteBudget::kPerMinute; ++i) {
        handleCallSignalUi(signal("invite", inventedCid(static_cast<int>(i)), ip));
        ASSERT_EQ(call.state, CallState::RingingIn) << i;
        // Ends the ringing so that the next invite finds the line free. Each round leaves one
        // record, which makes kPerMinute in all.
        handleCallSignalUi(signal("hangup", inventedCid(static_cast<int>(i)), ip));
        ASSERT_EQ(call.state, CallState::Idle);
    }
    EXPECT_EQ(allCallRecords(), InviteBudget::kPerMinute);
    const int showsBefore = shows;
    // The cid is changed but the address is not, so the budget is seen to follow the address.
    handleCallSignalUi(signal("invite", inventedCid(99), ip));
    EXPECT_EQ(call.state, CallState::Idle);
    EXPECT_EQ(shows, showsBefore);
    EXPECT_EQ(allCallRecords(), InviteBudget::kPerMinute);
    EXPECT_EQ(actions(peer.waitFor(3)), (Actions{"reject", "reject", "reject"}));
    // Another address is not held to it.
    handleCallSignalUi(signal("invite", kPeer));
    EXPECT_EQ(call.state, CallState::RingingIn);
}
