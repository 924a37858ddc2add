/*
 * Turns call actions into JSON lines for the peer, and received headers into window-thread events.
 * Outgoing lines pass through queueSignal to one of two queues, the own call's or the busy
 * answers', whose workers do the connecting; sendCallSignalNow bypasses both and connects on the
 * calling thread. Incoming headers go through parseCallSignal, and only those it accepts are
 * posted.
 */
#include "media/call_signal.h"

#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "media/call_signal_queue.h"
#include "media/call_state.h"
#include "platform/socket.h"

int wirePort(const JsonMap& h, const char* key, int fallback) {
    if (!h.has(key)) return fallback;
    const int64_t v = h.getInt(key);
    // Port 0, 70000 or a negative number gives the fallback, as a missing key does.
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : fallback;
}

std::optional<CallSignal> parseCallSignal(const JsonMap& h, const std::string& remoteIp) {
    CallSignal s;
    s.action = h.get("action");
    s.cid = toWide(h.view("cid"));
    s.name = toWide(h.view("name"));
    // The address is the connection's, never one the header claims.
    s.ip = remoteIp;
    s.audioPort = wirePort(h, "audioPort", kCallAudioPort);
    // 0 marks a sender that gave no usable reply port; queueSignal and sendCallSignalNow refuse to
    // send to it.
    s.port = wirePort(h, "port", 0);
    s.video = h.view("video") == "1";
    s.videoPort = wirePort(h, "videoPort", kCallVideoPort);
    s.callId = toWide(h.view("callId"));
    // Dropped whole, not cut to the limit, so the signal is handled as one without an id.
    if (s.callId.size() > kCallIdMaxBytes) s.callId.clear();
    // The cid becomes the conversation of the call's records, so it must name
    // a private chat with someone else.
    if (s.cid.empty() || s.cid == g_myCid || !isPrivateConv(s.cid)) return std::nullopt;
    return s;
}

std::string callSignalLine(const std::string& action, bool video, const std::string& callId) {
    JsonWriter w;
    w.add("type", "call")
        .add("action", action)
        .add("cid", g_myCid)
        .add("name", g_myName.get())
        .add("audioPort", std::to_string(kCallAudioPort))
        .addFlag("video", video)
        .add("videoPort", std::to_string(kCallVideoPort))
        .add("port", std::to_string(g_tcpPort.load()));
    if (!callId.empty()) w.add("callId", callId);
    return std::move(w).finish();
}

int callSignalAttempts(const std::string& action) {
    return action == "hangup" || action == "reject" ? 3 : 1;
}

namespace {

// The own call's signals go to its one peer and only as the call moves on,
// so their bound is never reached in use.
SignalQueue s_ownSignals({16, 16});
// A reject holds its place until its third attempt is over, so eight addresses with two each fill
// this queue.
SignalQueue s_busyAnswers({kBusyAnswersPerAddress, kBusyAnswersQueued});

bool queueSignal(SignalQueue& queue, const std::string& ip, int port, const std::string& action,
                 bool video, const std::string& callId) {
    if (ip.empty() || port <= 0) return false;
    return queue.push(ip, port, callSignalLine(action, video, callId) + "\n",
                      callSignalAttempts(action), kCallSignalPauseMs);
}

}  // namespace

void sendCallSignalTo(const std::string& ip, int port, const std::string& action, bool video,
                      const std::string& callId) {
    queueSignal(s_ownSignals, ip, port, action, video, callId);
}

bool sendBusyAnswer(const std::string& ip, int port, bool video, const std::string& callId) {
    return queueSignal(s_busyAnswers, ip, port, "reject", video, callId);
}

void waitCallSignalsSent() {
    s_ownSignals.waitIdle();
    s_busyAnswers.waitIdle();
}

void sendCallSignalNow(const std::string& ip, int port, const std::string& action, bool video,
                       const std::string& callId) {
    if (ip.empty() || port <= 0) return;
    deliverSignalLine(ip, port, callSignalLine(action, video, callId) + "\n");
}

void receiveCallSignal(const JsonMap& header, SockReader& reader) {
    // The event owns the signal, so the window thread can read it after this connection is gone.
    if (auto s = parseCallSignal(header, peerAddress(reader.sock())))
        postEvent({EventKind::CallSignal, std::make_unique<CallSignal>(std::move(*s))});
}
