#include "media/call_control.h"

#include <algorithm>

#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "core/ui_hooks.h"
#include "media/call_audio.h"
#include "media/call_counters.h"
#include "media/call_invite_budget.h"
#include "media/call_records.h"
#include "media/call_signal.h"
#include "media/call_state.h"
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

void beginCall(int state, bool video) {
    g_callIsVideo = video;
    g_callPeerAudioPort = kCallAudioPort;
    g_callPeerVideoPort = kCallVideoPort;
    g_callMuted = false;
    g_callRecorded = false;
    g_callCounters.reset();
    g_callState = state;
    g_callStateTick = tickMs();
    startCallTimer();
}

void connected() {
    g_callState = kInCall;
    g_callStartTick = tickMs();
    g_lastMediaTick = g_callStartTick;
    g_callUi.update();
}

void refuseBusy(const CallSignal& s, bool record) {
    const int port = s.port > 0 ? s.port : livePeerPort(s.cid);
    sendBusyAnswer(s.ip, port, s.video);
    if (record) addCallRecord(s.cid, s.name, "未接听" + callLabel(s.video), true);
}

void takeInvite(const CallSignal& s) {
    g_callPeerCid = s.cid;
    g_callPeerName = s.name;
    g_callPeerIp = s.ip;
    beginCall(kRingingIn, s.video);
    g_callPeerAudioPort = s.audioPort;
    g_callPeerVideoPort = s.videoPort;
    const int live = livePeerPort(s.cid);
    g_callPeerTcpPort = s.port > 0 ? s.port : live > 0 ? live : 38766;
    const std::string invite = s.video ? "邀请你视频通话" : "邀请你语音通话";
    g_callStatus = invite;
    g_callUi.showMain();
    g_callUi.show();
    if (g_notify) g_ui.notify(callLabel(s.video), s.name + " " + invite);
}

void onAccepted(const CallSignal& s) {
    if (g_callState != kCallingOut) return;
    g_callPeerAudioPort = s.audioPort;
    if (s.videoPort > 0) g_callPeerVideoPort = s.videoPort;
    if (!startCallAudio(g_callPeerIp, g_callPeerAudioPort)) {
        finishCallRecord(callLabel() + "失败", false);
        endCall("hangup", kAudioFailed);
        return;
    }
    connected();
}

}  // namespace

void startCall(bool video) {
    if (g_callState != kCallIdle) {
        showToast("正在通话中");
        return;
    }
    // The microphone is the voice message's until the button is let go.
    if (g_recording) {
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
    g_callPeerCid = peer.cid;
    g_callPeerName = peer.name;
    g_callPeerIp = peer.ip;
    g_callPeerTcpPort = peer.port;
    beginCall(kCallingOut, video);
    g_callStatus = "正在呼叫…";
    g_callUi.show();
    // The caller's preview runs while it rings.
    if (video && !startCallVideo(g_callPeerIp, g_callPeerVideoPort)) showToast(kVideoPortBusy);
    sendCallSignalTo(g_callPeerIp, g_callPeerTcpPort, "invite", video);
}

void handleCallSignalUi(const CallSignal& s) {
    // A cid that another address holds is not this sender's to speak for.
    if (!senderMayClaim(s.cid, s.ip)) {
        warnOfForeignClaim(s.cid, s.name, s.ip);
        return;
    }
    if (s.action == "invite") {
        // Past its budget an address is only answered: no ring, no record.
        const bool taken = g_inviteBudget.take(s.ip, tickMs());
        if (g_callState == kCallIdle && taken)
            takeInvite(s);
        else
            refuseBusy(s, taken);
        return;
    }
    // Only the call's peer, from its own address, can move the call on.
    if (s.cid != g_callPeerCid || s.ip != g_callPeerIp) return;
    if (s.action == "accept") {
        onAccepted(s);
    } else if (s.action == "reject") {
        if (g_callState == kCallingOut) {
            if (!g_callRecorded) finishCallRecord("对方已拒绝" + callLabel(), false);
            endCall("", "对方已拒绝通话");
        } else {
            endCall("", "对方已取消通话");
        }
    } else if (s.action == "hangup") {
        if (!g_callRecorded && g_callState == kRingingIn)
            finishCallRecord("未接听" + callLabel(), true);
        else if (!g_callRecorded && g_callState == kCallingOut)
            finishCallRecord("对方已拒绝" + callLabel(), false);
        endCall("", "通话已结束");
    }
}

void acceptCall() {
    if (g_callState != kRingingIn) return;
    if (!startCallAudio(g_callPeerIp, g_callPeerAudioPort)) {
        finishCallRecord(callLabel() + "失败", false);
        endCall("reject", kAudioFailed);
        return;
    }
    sendCallSignalTo(g_callPeerIp, g_callPeerTcpPort, "accept", g_callIsVideo);
    if (g_callIsVideo && !startCallVideo(g_callPeerIp, g_callPeerVideoPort))
        showToast(kVideoPortBusy);
    connected();
}

void rejectCall() {
    if (g_callState == kRingingIn) endCall("reject", "已拒绝通话");
}

void hangupCall() { endCall("hangup", g_callState == kInCall ? "通话已结束" : "已取消呼叫"); }

void closeCallWindow() {
    if (g_callState == kRingingIn)
        rejectCall();
    else
        endCall("hangup", "通话已结束");
}

void endCallOnExit() {
    if (g_callState == kCallIdle) return;
    const bool video = g_callIsVideo;
    endCall("", "");
    sendCallSignalNow(g_callPeerIp, g_callPeerTcpPort, "hangup", video);
}

void endCall(const std::string& signal, const std::string& toast) {
    if (g_callState == kCallIdle) return;
    const int old = g_callState;
    g_callState = kCallIdle;
    if (!g_callRecorded) {
        const std::string label = callLabel();
        if (old == kInCall)
            finishCallRecord(label + " " + formatCallDuration(tickMs() - g_callStartTick), false);
        else if (old == kCallingOut)
            finishCallRecord("已取消" + label, false);
        else
            finishCallRecord("已拒绝" + label, false);
    }
    if (!signal.empty()) sendCallSignalTo(g_callPeerIp, g_callPeerTcpPort, signal, g_callIsVideo);
    stopCallTimer();
    stopCallAudio();
    stopCallVideo();
    g_callUi.destroy();
    g_callIsVideo = false;
    g_callMuted = false;
    if (!toast.empty()) showToast(toast);
}

void checkCallTimeouts(int64_t nowTick) {
    if (g_callState == kCallingOut || g_callState == kRingingIn) {
        if (nowTick - g_callStateTick > callRingLimitMs()) {
            const bool out = g_callState == kCallingOut;
            if (!g_callRecorded)
                finishCallRecord((out ? "对方未接听" : "未接听") + callLabel(), !out);
            endCall(out ? "hangup" : "reject", "通话无人接听，已取消");
            return;
        }
    } else if (g_callState == kInCall) {
        if (nowTick - std::max(g_lastMediaTick.load(), g_callStartTick) > callMediaLimitMs()) {
            endCall("", "对方已挂断/连接已断开");
            return;
        }
    } else {
        stopCallTimer();
        return;
    }
    if (g_callIsVideo && switchButtonWanted() != g_callUi.switchShown()) g_callUi.update();
    g_callUi.repaint();
}
