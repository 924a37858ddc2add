#include "media/call_signal.h"

#include <chrono>
#include <thread>

#include "core/events.h"
#include "core/registries.h"
#include "core/text.h"
#include "media/call_state.h"
#include "net/receive.h"
#include "platform/socket.h"

int wirePort(const JsonMap& h, const char* key, int fallback) {
    if (!h.has(key)) return fallback;
    const int64_t v = h.getInt(key);
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : fallback;
}

std::optional<CallSignal> parseCallSignal(const JsonMap& h, const std::string& remoteIp) {
    CallSignal s;
    s.action = h.get("action");
    s.cid = toWide(h.view("cid"));
    s.name = toWide(h.view("name"));
    s.ip = remoteIp;
    s.audioPort = wirePort(h, "audioPort", kCallAudioPort);
    s.port = wirePort(h, "port", 0);
    s.video = h.view("video") == "1";
    s.videoPort = wirePort(h, "videoPort", kCallVideoPort);
    // The cid becomes the conversation of the call's records, so it must name
    // a private chat with someone else.
    if (s.cid.empty() || s.cid == g_myCid || !isPrivateConv(s.cid)) return std::nullopt;
    return s;
}

std::string callSignalLine(const std::string& action, bool video) {
    return std::move(JsonWriter()
                         .add("type", "call")
                         .add("action", action)
                         .add("cid", g_myCid)
                         .add("name", g_myName.get())
                         .add("audioPort", std::to_string(kCallAudioPort))
                         .addFlag("video", video)
                         .add("videoPort", std::to_string(kCallVideoPort))
                         .add("port", std::to_string(g_tcpPort.load())))
        .finish();
}

int callSignalAttempts(const std::string& action) {
    return action == "hangup" || action == "reject" ? 3 : 1;
}

void sendCallSignalTo(const std::string& ip, int port, const std::string& action, bool video) {
    if (ip.empty() || port <= 0) return;
    std::string line = callSignalLine(action, video) + "\n";
    const int attempts = callSignalAttempts(action);
    std::thread([ip, port, line = std::move(line), attempts] {
        for (int i = 0; i < attempts; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kCallSignalPauseMs));
            int sock = connectTo(ip, port);
            if (sock == kInvalidSock) continue;
            sendAllSock(sock, line);
            closeSock(sock);
        }
    }).detach();
}

void sendCallSignalNow(const std::string& ip, int port, const std::string& action, bool video) {
    if (ip.empty() || port <= 0) return;
    int sock = connectTo(ip, port);
    if (sock == kInvalidSock) return;
    sendAllSock(sock, callSignalLine(action, video) + "\n");
    closeSock(sock);
}

void installCallSignalReceiver() {
    setTcpHandler("call", [](const JsonMap& h, SockReader& reader) {
        if (auto s = parseCallSignal(h, peerAddress(reader.sock())))
            postEvent({EventKind::CallSignal, std::make_unique<CallSignal>(std::move(*s))});
    });
}
