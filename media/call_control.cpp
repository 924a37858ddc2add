/*
 * Runs the single call held in callSession() through CallingOut, RingingIn, InCall and back to
 * Idle, driven by local buttons, peer signals and a periodic time-out check. Connecting is
 * asynchronous: a worker opens the audio, and its result counts only while the attempt number it
 * captured is still current. Endings run through endCall, which raises that number so late results
 * and device news fall away. A path that wants its own record wording writes it before endCall,
 * which adds a default record only while call.recorded is unset.
 */
#include "media/call_control.h"

#include <algorithm>

#include "core/clock.h"
#include "core/events.h"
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
#include "net/peer_caps.h"
#include "net/presence.h"
#include "net/recipients.h"
#include "net/sender_check.h"

namespace {

const char* kVideoPortBusy = "视频端口被占用，仅语音通话";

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
    sendCallSignalTo(call.peer.ip, call.peer.tcpPort, action, call.video, call.callId);
}

// Whether a signal of the call's peer belongs to the current call: the
// repeats of an earlier call's hang-up or reject can come after the next
// call began.
bool ofCurrentCall(const CallSignal& s) {
    const CallSession& call = callSession();
    // An id on either side is enough to demand equality, so a signal without an id is refused for
    // a call that has one, and the reverse.
    if (!call.callId.empty() || !s.callId.empty()) return s.callId == call.callId;
    // Without ids only endings are doubtful: a hangup or reject from the cid of the last ended
    // call is ignored until kLateEndingMs has passed, while an accept goes through.
    const bool ending = s.action == "hangup" || s.action == "reject";
    return !ending || s.cid != call.endedCid || tickMs() - call.endedTick >= kLateEndingMs;
}

void beginCall(CallState state, bool video) {
    CallSession& call = callSession();
    // Whatever an earlier attempt still has under way, an audio opening or device news, no longer
    // matches after this.
    ++call.attempt;
    call.connecting = false;
    call.video = video;
    // Defaults only: takeInvite and onAccepted overwrite them afterwards with the ports the peer's
    // signal names.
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
    // Counts the connection as media, so the silence limit runs from here until the first datagram
    // arrives.
    call.lastMediaTick = call.startTick;
    call.ui.update();
}

// News of the running stream's devices.
void onDeviceNews(uint64_t attempt, CallDeviceNews news) {
    CallSession& call = callSession();
    // News is posted from a stream worker and may arrive after its call has ended or another has
    // begun.
    if (call.attempt != attempt || call.state != CallState::InCall) return;
    if (news == CallDeviceNews::Lost)
        showToast("音频设备已断开");
    else if (news == CallDeviceNews::Back)
        showToast("音频设备已恢复");
    else
        endCall("hangup", "音频设备已断开，通话已结束");
}

void startAudio(CallAudioOpening& opened) {
    const CallSession& call = callSession();
    const uint64_t attempt = call.attempt;
    startCallAudio(std::move(opened), {call.peer.ip, call.peer.audioPort}, call.openAudioDevices,
                   [attempt](CallDeviceNews news) {
                       // Hops to the window thread, which owns the call state; the attempt is
                       // captured by value so the news can be matched to its call on arrival.
                       runOnWindowThread([attempt, news] { onDeviceNews(attempt, news); });
                   });
}

// Opens the call's audio on a worker, the window showing that it connects;
// `then` gets the opening if the call is still the one it was made for.
void connectAudio(std::function<void(CallAudioOpening&)> then) {
    CallSession& call = callSession();
    // Until the opening arrives, a second accept, by button or by signal, is ignored because of
    // this flag.
    call.connecting = true;
    call.status = "正在连接…";
    call.ui.update();
    const uint64_t attempt = call.attempt;
    openCallAudioAsync(call.openAudioDevices,
                       [attempt, then = std::move(then)](CallAudioOpening& opened) {
                           CallSession& now = callSession();
                           // An opening that is not passed on closes its port and frees its
                           // devices when it is destroyed, so returning is enough.
                           if (now.attempt != attempt || !now.connecting) return;
                           now.connecting = false;
                           then(opened);
                       });
}

// The call's audio could not start: its one record, and `signal` tells the peer.
void failToConnect(const std::string& signal, CallAudioFailure failure) {
    // Written before endCall, whose default wording would call this a cancelled or rejected call.
    finishCallRecord(label() + "失败", false);
    endCall(signal, failure == CallAudioFailure::PortBusy ? "语音端口被占用，通话失败"
                                                          : "打不开麦克风或扬声器，通话失败");
}

void refuseBusy(const CallSignal& s, bool record) {
    // The port in the signal wins; otherwise the one known from presence, which is 0 when the peer
    // is not online.
    const int port = s.port > 0 ? s.port : livePeerPort(s.cid);
    sendBusyAnswer(s.ip, port, s.video, s.callId);
    if (record) addCallRecord(s.cid, s.name, "未接听" + callLabel(s.video), true);
}

void takeInvite(const CallSignal& s) {
    CallSession& call = callSession();
    call.peer.cid = s.cid;
    call.peer.name = s.name;
    call.peer.ip = s.ip;
    call.callId = s.callId;
    beginCall(CallState::RingingIn, s.video);
    // Must follow beginCall, which resets both media ports to the defaults.
    call.peer.audioPort = s.audioPort;
    call.peer.videoPort = s.videoPort;
    const int live = livePeerPort(s.cid);
    // First the signal's port, then the online peer's, then the fixed one: with s.port 0 and live
    // 0 the answer goes to 38766.
    call.peer.tcpPort = s.port > 0 ? s.port : live > 0 ? live : 38766;
    const std::string invite = s.video ? "邀请你视频通话" : "邀请你语音通话";
    call.status = invite;
    call.ui.showMain();
    call.ui.show();
    if (g_notify) g_ui.notify(callLabel(s.video), s.name + " " + invite);
}

void onAccepted(const CallSignal& s) {
    CallSession& call = callSession();
    // A repeated accept finds the call connecting or already InCall and changes nothing.
    if (call.state != CallState::CallingOut || call.connecting) return;
    call.peer.audioPort = s.audioPort;
    // An accept that names no video port keeps the one already set.
    if (s.videoPort > 0) call.peer.videoPort = s.videoPort;
    connectAudio([](CallAudioOpening& opened) {
        if (opened.failure != CallAudioFailure::None)
            return failToConnect("hangup", opened.failure);
        startAudio(opened);
        connected();
    });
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
    // A peer without the capability gets an empty id, and ofCurrentCall then falls back on the
    // time since the last call ended.
    call.callId = peerHasCapability(peer.cid, kCapCallId) ? makeClientId() : std::string();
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
        // The budget is charged even during a call, so invites that are answered busy use it up
        // too.
        if (call.state == CallState::Idle && taken)
            takeInvite(s);
        else
            refuseBusy(s, taken);
        return;
    }
    // Only the call's peer, from its own address, can move the call on.
    if (s.cid != call.peer.cid || s.ip != call.peer.ip || !ofCurrentCall(s)) return;
    if (s.action == "accept") {
        onAccepted(s);
    } else if (s.action == "reject") {
        if (call.state == CallState::CallingOut) {
            // endCall's default for an outgoing call would say it was cancelled here, so the
            // refusal is recorded first.
            if (!call.recorded) finishCallRecord("对方已拒绝" + label(), false);
            endCall("", "对方已拒绝通话");
        } else {
            endCall("", "对方已取消通话");
        }
    } else if (s.action == "hangup") {
        // A peer whose audio never came (its devices failed as it connected)
        // leaves no call length, which would read as a call that took place.
        if (!call.recorded && call.state == CallState::InCall && call.counters.audioRecv == 0) {
            finishCallRecord(label() + "未接通", false);
            endCall("", "对方未能接通，通话已结束");
            return;
        }
        if (!call.recorded && call.state == CallState::RingingIn)
            finishCallRecord("未接听" + label(), true);
        else if (!call.recorded && call.state == CallState::CallingOut)
            finishCallRecord("对方已拒绝" + label(), false);
        // A connected call that had audio has no record yet, so endCall writes the one with its
        // length.
        endCall("", "通话已结束");
    }
}

void acceptCall() {
    CallSession& call = callSession();
    if (call.state != CallState::RingingIn || call.connecting) return;
    connectAudio([](CallAudioOpening& opened) {
        // Nothing has been accepted yet, so the caller gets a reject instead of an accept followed
        // by a hangup.
        if (opened.failure != CallAudioFailure::None)
            return failToConnect("reject", opened.failure);
        const CallSession& now = callSession();
        startAudio(opened);
        // Sent only once the port is bound and the stream runs, so the peer's first datagrams find
        // a receiver.
        signalPeer("accept");
        // A busy video port does not end the call; it goes on with voice alone.
        if (now.video && !startCallVideo(now.peer.ip, now.peer.videoPort))
            showToast(kVideoPortBusy);
        connected();
    });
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
    // Copied because endCall clears call.video; the peer's address and callId stay in place for
    // the signal below.
    const bool video = call.video;
    endCall("", "");
    sendCallSignalNow(call.peer.ip, call.peer.tcpPort, "hangup", video, call.callId);
}

void endCall(const std::string& signal, const std::string& toast) {
    CallSession& call = callSession();
    if (call.state == CallState::Idle) return;
    const CallState old = call.state;
    // Set before anything else, so a second endCall during the teardown returns at its first
    // check.
    call.state = CallState::Idle;
    ++call.attempt;
    call.connecting = false;
    // Remembered for ofCurrentCall, which uses both to tell a late ending of this call from one
    // meant for the next.
    call.endedCid = call.peer.cid;
    call.endedTick = tickMs();
    if (!call.recorded) {
        // The length runs from startTick, set on connecting, so ringing time is not part of it.
        if (old == CallState::InCall)
            finishCallRecord(label() + " " + formatCallDuration(tickMs() - call.startTick), false);
        else if (old == CallState::CallingOut)
            finishCallRecord("已取消" + label(), false);
        else
            finishCallRecord("已拒绝" + label(), false);
    }
    // Has to come before call.video is cleared below, since signalPeer sends that flag along.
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
            // The flag passed is true for an incoming call only, as for the other missed calls.
            if (!call.recorded) finishCallRecord((out ? "对方未接听" : "未接听") + label(), !out);
            endCall(out ? "hangup" : "reject", "通话无人接听，已取消");
            return;
        }
    } else if (call.state == CallState::InCall) {
        // Silence counts from the later of the two ticks: a start at 1000 and a last datagram at
        // 9000 count from 9000. Empty datagrams also move lastMediaTick, so a peer reopening its
        // devices is not taken for gone.
        if (nowTick - std::max(call.lastMediaTick.load(), call.startTick) > callMediaLimitMs()) {
            endCall("", "对方已挂断/连接已断开");
            return;
        }
    } else {
        // No call is left to watch, so the timer ends itself; beginCall starts it again.
        stopCallTimer();
        return;
    }
    // A full update is made only when the switch button has to appear or vanish; otherwise a
    // repaint will do.
    if (call.video && switchButtonWanted() != call.ui.switchShown()) call.ui.update();
    call.ui.repaint();
}
