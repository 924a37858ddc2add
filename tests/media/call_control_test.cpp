// The call state machine: starting, the peer's signals, local buttons,
// time-outs and the records each ending leaves.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/toast.h"
#include "media/call_signal.h"
#include "media/call_timer.h"
#include "media/voice.h"
#include "tests/media/call_fixture.h"

using Records = std::vector<std::pair<std::string, bool>>;
using Actions = std::vector<std::string>;

// The first three conversations are refused for their kind. The last is a private chat, but this
// test never puts the peer online.
TEST_F(CallTest, StartRefusesOutsideAPrivateChatWithAnOnlinePeer) {
    struct Case {
        std::string conv;
        bool video;
        const char* toast;
    } cases[] = {
        {kPublicConv, false, "语音通话只能在私聊里发起"},
        {"group:g1", true, "视频通话只能在私聊里发起"},
        {kMe, false, "语音通话只能在私聊里发起"},
        {kPeer, false, "对方当前不在线"},
    };
    for (const Case& c : cases) {
        g_currentConv = c.conv;
        startCall(c.video);
        EXPECT_EQ(statusTexts().toast, c.toast) << c.conv;
        EXPECT_EQ(call.state, CallState::Idle);
    }
    // The counter runs over all four cases, so one window shown by any of them would fail here.
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(peer.lines().empty());
}

TEST_F(CallTest, StartRefusesWhileAVoiceMessageIsRecorded) {
    addOnlinePeer(kPeer, "Bea", peer.port());
    g_currentConv = kPeer;
    // Set only around startCall, so that the flag does not reach the later calls in this test.
    voiceState().recording = true;
    startCall(true);
    voiceState().recording = false;
    EXPECT_EQ(statusTexts().toast, "正在录音，先松开再通话");
    EXPECT_EQ(call.state, CallState::Idle);
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(peer.lines().empty());
    // A running call is named first.
    startCall(false);
    // Both reasons to refuse now hold at once, and the toast shows which is checked first.
    voiceState().recording = true;
    startCall(false);
    voiceState().recording = false;
    EXPECT_EQ(statusTexts().toast, "正在通话中");
}

TEST_F(CallTest, CallingRingsThePeerOnce) {
    callPeer();
    EXPECT_EQ(call.state, CallState::CallingOut);
    EXPECT_EQ(call.status, "正在呼叫…");
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(callTimerRunning());
    auto lines = peer.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].get("type"), "call");
    EXPECT_EQ(lines[0].get("action"), "invite");
    // The invite carries the caller's own cid, by which the other side knows whom to answer.
    EXPECT_EQ(lines[0].get("cid"), kMe);
    EXPECT_EQ(lines[0].get("video"), "0");
    EXPECT_EQ(lines[0].get("audioPort"), "38767");
    EXPECT_EQ(lines[0].get("videoPort"), "38768");
    // The call still rings, so a second start is refused.
    startCall(false);
    EXPECT_EQ(statusTexts().toast, "正在通话中");
}

TEST_F(CallTest, AnInviteRingsHereAndShowsEverything) {
    handleCallSignalUi(signal("invite"));
    EXPECT_EQ(call.state, CallState::RingingIn);
    EXPECT_EQ(call.status, "邀请你语音通话");
    // The port named in the invite is kept, as the later accept or reject goes there.
    EXPECT_EQ(call.peer.tcpPort, peer.port());
    EXPECT_EQ(mainShown, 1);
    EXPECT_EQ(shows, 1);
    ASSERT_EQ(ui_.notes.size(), 1u);
    EXPECT_EQ(ui_.notes[0].first, "语音通话");
    EXPECT_EQ(ui_.notes[0].second, "Bea 邀请你语音通话");
}

TEST_F(CallTest, AnInviteWithoutPortAnswersOnTheLivePeersPortOrTheFirst) {
    CallSignal s = signal("invite");
    // Port 0 stands for an invite that names none. With the peer not online the answer port falls
    // back to 38766; once it is online on 38770, that port is used.
    s.port = 0;
    handleCallSignalUi(s);
    EXPECT_EQ(call.peer.tcpPort, 38766);
    // Without this the second invite would meet a call already ringing and not set the port anew.
    endCall("", "");
    addOnlinePeer(kPeer, "Bea", 38770);
    handleCallSignalUi(s);
    EXPECT_EQ(call.peer.tcpPort, 38770);
}

TEST_F(CallTest, BusyRefusalLeavesTheRunningCallAlone) {
    callPeer();
    peer.waitFor(1);
    SignalCatcher third;
    CallSignal s = signal("invite", "cccccccccccccccccccccccc");
    s.name = "Cy";
    s.video = true;
    // The third party has a catcher of its own, so the refusals it gets are not mixed with the
    // invite sent to `peer`.
    s.port = third.port();
    handleCallSignalUi(s);
    EXPECT_EQ(call.state, CallState::CallingOut);
    EXPECT_EQ(call.peer.cid, kPeer);
    EXPECT_EQ(actions(third.waitFor(3)), (Actions{"reject", "reject", "reject"}));
    // The refused caller still leaves a missed call, marked incoming and unread, in its own chat
    // and not in that of the running call.
    EXPECT_EQ(records("cccccccccccccccccccccccc"), (Records{{"未接听视频通话", true}}));
    EXPECT_EQ(g_unread["cccccccccccccccccccccccc"], 1);
}

// The same signal ends differently by side: a hang-up from the peer reads as a rejection when we
// were calling, and as a missed call when it was calling us. The flag in each record is true when
// the record counts as coming from the peer.
TEST_F(CallTest, EndingsWhileRingingLeaveOneRecordAndTheirToast) {
    struct Case {
        const char* name;
        bool outgoing;
        std::function<void(CallTest&)> act;
        Records records;
        const char* toast;
        Actions sent;  // after the invite, if any
    } cases[] = {
        {"peer rejects", true, [](CallTest& t) { handleCallSignalUi(t.signal("reject")); },
         {{"对方已拒绝语音通话", false}}, "对方已拒绝通话", {}},
        {"peer hangs up", true, [](CallTest& t) { handleCallSignalUi(t.signal("hangup")); },
         {{"对方已拒绝语音通话", false}}, "通话已结束", {}},
        {"local hang-up", true, [](CallTest&) { hangupCall(); }, {{"已取消语音通话", false}},
         "已取消呼叫", {"hangup", "hangup", "hangup"}},
        {"window closed", true, [](CallTest&) { closeCallWindow(); }, {{"已取消语音通话", false}},
         "通话已结束", {"hangup", "hangup", "hangup"}},
        {"caller cancels", false, [](CallTest& t) { handleCallSignalUi(t.signal("hangup")); },
         {{"未接听语音通话", true}}, "通话已结束", {}},
        {"caller sends reject", false,
         [](CallTest& t) { handleCallSignalUi(t.signal("reject")); }, {{"已拒绝语音通话", false}},
         "对方已取消通话", {}},
        {"local reject", false, [](CallTest&) { rejectCall(); }, {{"已拒绝语音通话", false}},
         "已拒绝通话", {"reject", "reject", "reject"}},
        {"window closed ringing", false, [](CallTest&) { closeCallWindow(); },
         {{"已拒绝语音通话", false}}, "已拒绝通话", {"reject", "reject", "reject"}},
        {"audio fails on accept", false,
         [](CallTest& t) {
             // The fixture's default opener returns no devices, so accepting fails. The failure is
             // reported from a worker, and settled() runs the event queue until it has arrived.
             acceptCall();
             t.settled(CallState::Idle);
         },
         {{"语音通话失败", false}}, "打不开麦克风或扬声器，通话失败",
         {"reject", "reject", "reject"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discardAll();
        call.endedCid.clear();  // each case is a first call with the peer
        // A new catcher for each case, so that late lines of an earlier case cannot be counted in
        // this one.
        SignalCatcher fresh;
        // `destroys` grows over the whole test, so each case compares with its value from before.
        const int before = destroys;
        if (c.outgoing) {
            addOnlinePeer(kPeer, "Bea", fresh.port());
            g_currentConv = kPeer;
            startCall(false);
            fresh.waitFor(1);
        } else {
            CallSignal s = signal("invite");
            s.port = fresh.port();
            handleCallSignalUi(s);
        }
        c.act(*this);
        EXPECT_EQ(call.state, CallState::Idle);
        EXPECT_EQ(destroys, before + 1);
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(statusTexts().toast, c.toast);
        Actions want = c.sent;
        // The table lists only what follows the invite. A local hang-up thus expects invite,
        // hangup, hangup, hangup, while a local reject expects just its three rejects.
        if (c.outgoing) want.insert(want.begin(), "invite");
        EXPECT_EQ(actions(fresh.waitFor(want.size())), want);
        EXPECT_FALSE(callTimerRunning());
    }
}

TEST_F(CallTest, RingingTimesOutOnBothSides) {
    callPeer();
    peer.waitFor(1);
    // The time is passed in, so the limit is tested without waiting: exactly the limit after
    // ringTick the call still rings, and one more ends it.
    checkCallTimeouts(call.ringTick + callRingLimitMs());
    EXPECT_EQ(call.state, CallState::CallingOut);  // not yet: more than the limit is needed
    checkCallTimeouts(call.ringTick + callRingLimitMs() + 1);
    EXPECT_EQ(call.state, CallState::Idle);
    EXPECT_EQ(statusTexts().toast, "通话无人接听，已取消");
    EXPECT_EQ(records(), (Records{{"对方未接听语音通话", false}}));
    EXPECT_EQ(actions(peer.waitFor(4)), (Actions{"invite", "hangup", "hangup", "hangup"}));

    discardAll();
    SignalCatcher caller;
    CallSignal s = signal("invite");
    s.port = caller.port();
    s.video = true;
    handleCallSignalUi(s);
    checkCallTimeouts(call.ringTick + callRingLimitMs() + 1);
    EXPECT_EQ(records(), (Records{{"未接听视频通话", true}}));
    // An unanswered call ends with a signal that fits the side: the caller sends hangup, the
    // callee reject, three times each.
    EXPECT_EQ(actions(caller.waitFor(3)), (Actions{"reject", "reject", "reject"}));
}

TEST_F(CallTest, SignalsFromElsewhereOrAnotherPeerChangeNothing) {
    callPeer();
    // Each signal is wrong in one way: the peer's cid from another address, another cid, or, last,
    // an unknown action from the right peer.
    handleCallSignalUi(signal("hangup", kPeer, "127.0.0.9"));
    handleCallSignalUi(signal("reject", "cccccccccccccccccccccccc"));
    handleCallSignalUi(signal("accept", kPeer, "127.0.0.9"));
    handleCallSignalUi(signal("bogus"));
    EXPECT_EQ(call.state, CallState::CallingOut);
    EXPECT_TRUE(records().empty());
}

TEST_F(CallTest, RepeatedHangupsEndTheCallOnce) {
    callPeer();
    peer.waitFor(1);
    // Signals are sent in threes, so the repeats must find the call already over and add neither a
    // record nor a second destroy.
    for (int i = 0; i < 3; ++i) handleCallSignalUi(signal("hangup"));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(destroys, 1);
    // Cleared so that a toast set by one more late hang-up would show.
    statusTexts().toast.clear();
    handleCallSignalUi(signal("hangup"));
    EXPECT_EQ(statusTexts().toast, "");
}

// Runs in a private network because a connected call binds the fixed media ports.
TEST_F(PrivateCallTest, ConnectedCallRecordsItsLengthAndTimesOutWithoutMedia) {
    useSilentDevices();
    handleCallSignalUi(signal("invite"));
    acceptCall();
    ASSERT_TRUE(settled(CallState::InCall));
    EXPECT_EQ(updates, 2);  // connecting, then connected
    EXPECT_EQ(actions(peer.waitFor(1)), (Actions{"accept"}));
    // Nothing arrives from the peer, so the media limit ends the call.
    call.startTick = tickMs() - 65'000;
    // With the start moved back 65,000 ms the record reads 01:05. The last media is set equally
    // far back, so the silence is past its limit without any waiting.
    call.lastMediaTick = call.startTick;
    checkCallTimeouts(tickMs());
    EXPECT_EQ(call.state, CallState::Idle);
    EXPECT_EQ(statusTexts().toast, "对方已挂断/连接已断开");
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].first, "语音通话 01:05");
    EXPECT_EQ(actions(peer.lines()), (Actions{"accept"}));  // no signal on a time-out
}

TEST_F(PrivateCallTest, CallerConnectsOnAcceptAndHangsUp) {
    useSilentDevices();
    callPeer();
    peer.waitFor(1);
    handleCallSignalUi(signal("accept"));
    ASSERT_TRUE(settled(CallState::InCall));
    // The call is already connected, so this must neither open the devices again nor change the
    // state.
    handleCallSignalUi(signal("accept"));  // a repeat is ignored
    EXPECT_EQ(call.state, CallState::InCall);
    hangupCall();
    EXPECT_EQ(statusTexts().toast, "通话已结束");
    EXPECT_EQ(records(), (Records{{"语音通话 00:00", false}}));
    // The hang-up goes out three times after the one invite; the repeated accept has caused no
    // signal.
    EXPECT_EQ(actions(peer.waitFor(4)), (Actions{"invite", "hangup", "hangup", "hangup"}));
}

TEST_F(CallTest, CallerWhoseAudioFailsHangsUp) {
    callPeer();
    peer.waitFor(1);
    // The peer has accepted, but the default opener gives no devices. The caller then has to tell
    // the peer with hangup, where a callee failing in the same way sends reject.
    handleCallSignalUi(signal("accept"));
    ASSERT_TRUE(settled(CallState::Idle));
    EXPECT_EQ(statusTexts().toast, "打不开麦克风或扬声器，通话失败");
    EXPECT_EQ(records(), (Records{{"语音通话失败", false}}));
    EXPECT_EQ(actions(peer.waitFor(4)), (Actions{"invite", "hangup", "hangup", "hangup"}));
}
