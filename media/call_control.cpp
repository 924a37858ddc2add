#include "media/call_control.h"

#include <algorithm>

#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "media/call_audio.h"
#include "media/call_records.h"
#include "media/call_signal.h"
#include "media/call_state.h"
#include "media/call_texts.h"
#include "media/call_timer.h"
#include "media/call_ui.h"
#include "media/call_video.h"
#include "media/call_view.h"
#include "media/voice.h"
#include "net/presence.h"
#include "net/recipients.h"
#include "net/sender_check.h"

namespace {

const char* kVideoPortBusy = "视频端口被占用，仅语音通话";
const char* kAudioFailed = "打不开麦克风或扬声器，通话失败";

// The TCP port of the online peer with this cid, or 0.
int livePeerPort(const std::string& cid) {
    for (const User& u : onlineByCids({cid}))
        if (u.cid == cid && u.port > 0) return u.port;
    return 0;
}

// "视频通话" or "语音通话", for the current call.
std::string label() {
    return callLabel(callSession().video);
}

// Sends `action` to the current call's peer.
void signalPeer(const std::string& action) {
    const CallSession& call = callSession();
    sendCallSignalTo(call.peer.ip, call.peer.tcpPort, action, call.video);
}

void beginCall(CallState state, bool video) {
    CallSession& call = callSession();
    call.video = video;
    call.peer.audioPort = kCallAudioPort;
    call.peer.videoPort = kCallVideoPort;
    call.muted = false;
    call.recorded = false;
    call.counters.reset();
    call.state = state;
    call.ringTick = tickMs();
    startCallTimer();
}

void connected() {
    CallSession& call = callSession();
    call.state = CallState::InCall;
    call.startTick = tickMs();
    call.lastMediaTick = call.startTick;
    call.ui.update();
}

void refuseBusy(const CallSignal& s, bool record) {
    const int port = s.port > 0 ? s.port : livePeerPort(s.cid);
    sendBusyAnswer(s.ip, port, s.video);
    if (record) addCallRecord(s.cid, s.name, "未接听" + callLabel(s.video), true);
}

void takeInvite(const CallSignal& s) {
    CallSession& call = callSession();
    call.peer.cid = s.cid;
    call.peer.name = s.name;
    call.peer.ip = s.ip;
    beginCall(CallState::RingingIn, s.video);
    call.peer.audioPort = s.audioPort;
    call.peer.videoPort = s.videoPort;
    const int live = livePeerPort(s.cid);
    call.peer.tcpPort = s.port > 0 ? s.port : live > 0 ? live : 38766;
    const std::string invite = s.video ? "邀请你视频通话" : "邀请你语音通话";
    call.status = invite;
    call.ui.showMain();
    call.ui.show();
    if (g_notify) g_ui.notify(callLabel(s.video), s.name + " " + invite);
}

void onAccepted(const CallSignal& s) {
    CallSession& call = callSession();
    if (call.state != CallState::CallingOut) return;
    call.peer.audioPort = s.audioPort;
    if (s.videoPort > 0) call.peer.videoPort = s.videoPort;
    if (!startCallAudio(call.peer.ip, call.peer.audioPort)) {
        finishCallRecord(label() + "失败", false);
        endCall("hangup", kAudioFailed);
        return;
    }
    connected();
}

}  // namespace

void startCall(bool video) {
    CallSession& call = callSession();
    if (call.state != CallState::Idle) {
        showToast("正在通话中");
        return;
    }
    // The microphone is the voice message's until the button is let go.
    if (voiceState().recording) {
        showToast("正在录音，先松开再通话");
        return;
    }
    const std::string conv = g_currentConv;
    if (!isPrivateConv(conv) || conv == g_myCid) {
        showToast(video ? "视频通话只能在私聊里发起" : "语音通话只能在私聊里发起");
        return;
    }
    const std::vector<User> peers = peersForCurrent();
    if (peers.empty()) {
        showToast("对方当前不在线");
        return;
    }
    const User& peer = peers.front();
    call.peer.cid = peer.cid;
    call.peer.name = peer.name;
    call.peer.ip = peer.ip;
    call.peer.tcpPort = peer.port;
    beginCall(CallState::CallingOut, video);
    call.status = "正在呼叫…";
    call.ui.show();
    // The caller's preview runs while it rings.
    if (video && !startCallVideo(call.peer.ip, call.peer.videoPort)) showToast(kVideoPortBusy);
    signalPeer("invite");
}

void handleCallSignalUi(const CallSignal& s) {
    // A cid that another address holds is not this sender's to speak for.
    if (!senderMayClaim(s.cid, s.ip)) {
        warnOfForeignClaim(s.cid, s.name, s.ip);
        return;
    }
    CallSession& call = callSession();
    if (s.action == "invite") {
        // Past its budget an address is only answered: no ring, no record.
        const bool taken = call.invites.take(s.ip, tickMs());
        if (call.state == CallState::Idle && taken)
            takeInvite(s);
        else
            refuseBusy(s, taken);
        return;
    }
    // Only the call's peer, from its own address, can move the call on.
    if (s.cid != call.peer.cid || s.ip != call.peer.ip) return;
    if (s.action == "accept") {
        onAccepted(s);
    } else if (s.action == "reject") {
        if (call.state == CallState::CallingOut) {
            if (!call.recorded) finishCallRecord("对方已拒绝" + label(), false);
            endCall("", "对方已拒绝通话");
        } else {
            endCall("", "对方已取消通话");
        }
    } else if (s.action == "hangup") {
        if (!call.recorded && call.state == CallState::RingingIn)
            finishCallRecord("未接听" + label(), true);
        else if (!call.recorded && call.state == CallState::CallingOut)
            finishCallRecord("对方已拒绝" + label(), false);
        endCall("", "通话已结束");
    }
}

void acceptCall() {
    CallSession& call = callSession();
    if (call.state != CallState::RingingIn) return;
    if (!startCallAudio(call.peer.ip, call.peer.audioPort)) {
        finishCallRecord(label() + "失败", false);
        endCall("reject", kAudioFailed);
        return;
    }
    signalPeer("accept");
    if (call.video && !startCallVideo(call.peer.ip, call.peer.videoPort)) showToast(kVideoPortBusy);
    connected();
}

void rejectCall() {
    if (callSession().state == CallState::RingingIn) endCall("reject", "已拒绝通话");
}

void hangupCall() {
    endCall("hangup", callSession().state == CallState::InCall ? "通话已结束" : "已取消呼叫");
}

void closeCallWindow() {
    if (callSession().state == CallState::RingingIn)
        rejectCall();
    else
        endCall("hangup", "通话已结束");
}

void endCallOnExit() {
    const CallSession& call = callSession();
    if (call.state == CallState::Idle) return;
    const bool video = call.video;
    endCall("", "");
    sendCallSignalNow(call.peer.ip, call.peer.tcpPort, "hangup", video);
}

void endCall(const std::string& signal, const std::string& toast) {
    CallSession& call = callSession();
    if (call.state == CallState::Idle) return;
    const CallState old = call.state;
    call.state = CallState::Idle;
    if (!call.recorded) {
        if (old == CallState::InCall)
            finishCallRecord(label() + " " + formatCallDuration(tickMs() - call.startTick), false);
        else if (old == CallState::CallingOut)
            finishCallRecord("已取消" + label(), false);
        else
            finishCallRecord("已拒绝" + label(), false);
    }
    if (!signal.empty()) signalPeer(signal);
    stopCallTimer();
    stopCallAudio();
    stopCallVideo();
    call.ui.destroy();
    call.video = false;
    call.muted = false;
    if (!toast.empty()) showToast(toast);
}

void checkCallTimeouts(int64_t nowTick) {
    CallSession& call = callSession();
    if (call.state == CallState::CallingOut || call.state == CallState::RingingIn) {
        if (nowTick - call.ringTick > callRingLimitMs()) {
            const bool out = call.state == CallState::CallingOut;
            if (!call.recorded) finishCallRecord((out ? "对方未接听" : "未接听") + label(), !out);
            endCall(out ? "hangup" : "reject", "通话无人接听，已取消");
            return;
        }
    } else if (call.state == CallState::InCall) {
        if (nowTick - std::max(call.lastMediaTick.load(), call.startTick) > callMediaLimitMs()) {
            endCall("", "对方已挂断/连接已断开");
            return;
        }
    } else {
        stopCallTimer();
        return;
    }
    if (call.video && switchButtonWanted() != call.ui.switchShown()) call.ui.update();
    call.ui.repaint();
}
