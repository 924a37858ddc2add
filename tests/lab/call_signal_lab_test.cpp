// Calls that never connect, between lab nodes: refusals, ringing time-outs,
// crossing calls, the busy refusal and signals forged by a third host.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "tests/lab/call_lab.h"

using namespace std::chrono_literals;
using Records = std::vector<std::pair<std::string, std::string>>;

TEST(LabCallSignal, RejectLeavesARecordOnBothSides) {
    LAB_REQUIRED();
    Lab lab(2);
    // Ringing may last 30 s here, longer than the 10 s a wait allows, so the refusal and not a
    // time-out ends the call.
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));

    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    auto calling = waitCallState(a, 1);
    ASSERT_TRUE(calling);
    EXPECT_EQ(calling->get("status"), "正在呼叫…");
    EXPECT_EQ(calling->get("buttons"), "128,129");
    auto ringing = waitCallState(b, 2);
    ASSERT_TRUE(ringing);
    EXPECT_EQ(ringing->get("status"), "邀请你语音通话");
    EXPECT_EQ(ringing->get("peer"), "A");
    EXPECT_EQ(ringing->get("ip"), a.ip());
    EXPECT_EQ(ringing->get("buttons"), "126,127");
    EXPECT_TRUE(b.waitFor(
        [](const Event& e) {
            return e.view("event") == "notify" && e.view("body") == "A 邀请你语音通话";
        },
        5s));

    // Taken before the refusal, so the wait for state 0 below cannot match an idle state A
    // reported before the call.
    const size_t markA = a.eventCount();
    b.send({{"cmd", "reject"}});
    ASSERT_TRUE(waitToast(b, "已拒绝通话"));
    ASSERT_TRUE(waitToast(a, "对方已拒绝通话", markA));
    EXPECT_TRUE(waitCallState(a, 0, markA));
    // After a refusal each side's record carries its own cid; a missed call is stored at the
    // callee under the caller's cid instead.
    EXPECT_EQ(callRecords(a, b.cid()), (Records{{"对方已拒绝语音通话", a.cid()}}));
    EXPECT_EQ(callRecords(b, a.cid()), (Records{{"已拒绝语音通话", b.cid()}}));
}

TEST(LabCallSignal, RingingTimesOutOnEitherSide) {
    LAB_REQUIRED();
    Lab lab(2);
    // The caller gives up first: its hangup reaches the callee.
    {
        // A's 1.5 s runs out long before B's 20 s. B's toast shows which way it ended: 通话已结束 is
        // A's hang-up arriving, while B's own limit would say 通话无人接听，已取消.
        LabNode a(lab, 0, "A", callEnv(1500, 5000)), b(lab, 1, "B", callEnv(20000, 5000));
        ASSERT_TRUE(allOnline({&a, &b}));
        a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "1"}});
        ASSERT_TRUE(waitCallState(b, 2));
        ASSERT_TRUE(waitToast(a, "通话无人接听，已取消"));
        ASSERT_TRUE(waitToast(b, "通话已结束"));
        EXPECT_EQ(callRecords(a, b.cid()), (Records{{"对方未接听视频通话", a.cid()}}));
        EXPECT_EQ(callRecords(b, a.cid()), (Records{{"未接听视频通话", a.cid()}}));
    }
    // The callee gives up first: its refusal reaches the caller.
    {
        // New nodes with the limits swapped, so waits that scan from event 0 see nothing of the
        // first half.
        LabNode a(lab, 0, "A", callEnv(20000, 5000)), b(lab, 1, "B", callEnv(1500, 5000));
        ASSERT_TRUE(allOnline({&a, &b}));
        a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
        ASSERT_TRUE(waitToast(b, "通话无人接听，已取消"));
        ASSERT_TRUE(waitToast(a, "对方已拒绝通话"));
        EXPECT_EQ(callRecords(b, a.cid()), (Records{{"未接听语音通话", a.cid()}}));
        // The caller's record is the same as after a pressed reject, since a refusal is all that
        // reaches it; only the callee's record says the call was missed.
        EXPECT_EQ(callRecords(a, b.cid()), (Records{{"对方已拒绝语音通话", a.cid()}}));
    }
}

TEST(LabCallSignal, CallerCancellingLeavesAMissedCallAtTheCallee) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitCallState(b, 2));
    // Sent only once B rings, so there is a call at B for the hang-up to end. B's record then
    // matches the one it keeps when A's ringing limit runs out; only A's differs.
    a.send({{"cmd", "hangup"}});
    ASSERT_TRUE(waitToast(a, "已取消呼叫"));
    ASSERT_TRUE(waitToast(b, "通话已结束"));
    EXPECT_EQ(callRecords(a, b.cid()), (Records{{"已取消语音通话", a.cid()}}));
    EXPECT_EQ(callRecords(b, a.cid()), (Records{{"未接听语音通话", a.cid()}}));
}

// Both nodes must be calling before either sees the other's invite. Normal timing cannot promise
// that, so packet filters hold back the bytes and stopped processes hold back the reactions.
TEST(LabCallSignal, CrossingCallsBothEndRefused) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));
    // What a host's connections carry can be held back (connections open,
    // their bytes dropped and retried by TCP); unsent bytes show as a
    // non-zero send queue.
    const std::string hold =
        "nft add table ip hold && nft add chain ip hold out '{ type filter hook output priority 0; }'"
        " && nft add rule ip hold out tcp dport 38766-38785 'tcp flags & (fin | psh) != 0' drop";
    const std::string release = "nft delete table ip hold";
    // The third column of ss is the send queue, so the command succeeds when at least one
    // connection to these ports has bytes the other end has not acknowledged.
    const std::string pending =
        "ss -Htna '( dport >= :38766 and dport <= :38785 )' | awk '$3 > 0' | grep -q .";
    auto onBoth = [&](const std::string& cmd) { return lab.run(0, cmd) == 0 && lab.run(1, cmd) == 0; };
    // With true it waits until each host has bytes queued, with false until neither has. The hosts
    // are checked in turn, and each may take 400 pauses of 50 ms, about 20 s, because TCP retries
    // dropped bytes at growing intervals.
    auto waitPending = [&](bool want) {
        for (int host : {0, 1})
            for (int i = 0; (lab.run(host, pending) == 0) != want; ++i) {
                if (i == 400) return false;
                std::this_thread::sleep_for(50ms);
            }
        return true;
    };
    // Both ring out while their invites are held.
    ASSERT_TRUE(onBoth(hold));
    const size_t markA = a.eventCount(), markB = b.eventCount();
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    b.send({{"cmd", "call"}, {"conv", a.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitCallState(a, 1, markA));
    ASSERT_TRUE(waitCallState(b, 1, markB));
    // Queued bytes on both hosts show that both invites are written but not delivered.
    ASSERT_TRUE(waitPending(true));
    // Standing still, each gets the other's invite.
    a.kill(SIGSTOP);
    // The kernel still accepts and acknowledges data for a stopped process, so the send queues can
    // drain while neither node acts on the invite it got.
    b.kill(SIGSTOP);
    ASSERT_TRUE(onBoth(release));
    ASSERT_TRUE(waitPending(false));
    // Each refuses it; the refusals are held until both have refused.
    ASSERT_TRUE(onBoth(hold));
    // The hold is back before the nodes wake. Otherwise the first refusal could end the peer's
    // call before the peer had read the invite, and it would ring instead of refusing.
    a.kill(SIGCONT);
    b.kill(SIGCONT);
    ASSERT_TRUE(waitPending(true));
    ASSERT_TRUE(onBoth(release));
    for (LabNode* n : {&a, &b}) {
        // Twice the usual wait, since a held refusal arrives only at TCP's next retry.
        ASSERT_TRUE(waitToast(*n, "对方已拒绝通话", 0, 20s)) << n->ip();
        EXPECT_TRUE(waitCallState(*n, 0));
    }
    // The busy record for the peer's invite, then the refusal of one's own.
    EXPECT_EQ(callRecords(a, b.cid()),
              (Records{{"未接听语音通话", b.cid()}, {"对方已拒绝语音通话", a.cid()}}));
    EXPECT_EQ(callRecords(b, a.cid()),
              (Records{{"未接听语音通话", a.cid()}, {"对方已拒绝语音通话", b.cid()}}));
}

TEST(LabCallSignal, ABusyCopyRefusesAThirdAndAForgedHangupChangesNothing) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000)),
        c(lab, 2, "C", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b, &c}));
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitCallState(b, 2));

    c.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitToast(c, "对方已拒绝通话"));
    EXPECT_EQ(callRecords(c, b.cid()), (Records{{"对方已拒绝语音通话", c.cid()}}));
    // B never rang for C, yet it keeps a missed call, so its user can see who tried.
    EXPECT_EQ(callRecords(b, c.cid()), (Records{{"未接听语音通话", c.cid()}}));

    // C pretends to be A.
    ASSERT_TRUE(sendRawCallSignal(lab, 2, b.ip(), b.port(), "hangup", a.cid()));
    // The raw signal returns only after B closed the connection, so the state asked for from here
    // on already reflects the forged hang-up, had it counted.
    const size_t mark = b.eventCount();
    b.send({{"cmd", "callstate"}});
    auto state = b.waitForEvent("call", 5s, mark);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get("state"), "2");
    EXPECT_EQ(state->get("peer"), "A");
    // A call that still rings has no record yet. Had the hang-up been taken as A's, a 未接听语音通话
    // entry would be here.
    EXPECT_TRUE(callRecords(b, a.cid()).empty());
}
