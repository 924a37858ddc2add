/*
 * Drives calls between lab nodes by sending them commands and scanning the events they report, and
 * forges call signals over plain TCP. Waits scan from an event index, so a caller that takes it
 * before acting is not fooled by an earlier call's events. Raw signals skip the nodes: a socket
 * opened inside a lab host carries a hand-built header, once for a single signal or from four
 * threads for a flood.
 */
#include "tests/lab/call_lab.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>

#include "core/clock.h"
#include "core/json.h"
#include "platform/socket.h"
#include "tests/support/pulse_server.h"

using namespace std::chrono_literals;

std::vector<std::string> callEnv(int ringMs, int mediaMs, const std::string& camera) {
    return {"PARLORA_CALL_RING_MS=" + std::to_string(ringMs),
            "PARLORA_CALL_MEDIA_MS=" + std::to_string(mediaMs), "PARLORA_CAMERA=" + camera};
}

std::vector<std::string> withPulse(std::vector<std::string> env, const PulseServer& pulse) {
    env.push_back(pulse.env());
    return env;
}

bool connectCall(LabNode& a, LabNode& b, bool video) {
    // Both marks come before the command, so neither wait can match a state left by an earlier
    // call or miss a quick one.
    const size_t ma = a.eventCount(), mb = b.eventCount();
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", video ? "1" : "0"}});
    if (!waitCallState(b, 2, mb)) return false;
    b.send({{"cmd", "accept"}});
    return waitCallState(b, 3, mb) && waitCallState(a, 3, ma);
}

std::optional<Event> waitCallState(LabNode& n, int state, size_t from,
                                   std::chrono::milliseconds timeout) {
    return n.waitFor(
        [state](const Event& e) { return e.view("event") == "call" && e.getInt("state") == state; },
        timeout, from);
}

std::optional<Event> waitToast(LabNode& n, const std::string& text, size_t from,
                               std::chrono::milliseconds timeout) {
    // The whole text must match: waiting for 音频设备已断开 passes over the longer toast 音频设备已断开，通话已结束.
    return n.waitFor(
        [text](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; },
        timeout, from);
}

std::vector<std::pair<std::string, std::string>> callRecords(LabNode& n, const std::string& conv) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "store"}, {"conv", conv}});
    std::vector<std::pair<std::string, std::string>> out;
    // The "store" event closes the listing, so the "stored" events wanted lie between the mark and
    // it. A time-out gives an empty list, as a conversation without call records does.
    if (!n.waitFor([&](const Event& e) { return e.view("event") == "store"; }, 10s, mark))
        return out;
    const std::vector<Event> all = n.events();
    for (size_t i = mark; i < all.size() && all[i].view("event") != "store"; ++i)
        if (all[i].view("event") == "stored" && all[i].view("kind") == "call")
            out.emplace_back(all[i].get("text"), all[i].get("cid"));
    return out;
}

std::string rawCallLine(const std::string& action, const std::string& cid, int port) {
    return buildJson({{"type", "call"},
                      {"action", action},
                      {"cid", cid},
                      {"name", "Forger"},
                      {"audioPort", "38767"},
                      {"video", "0"},
                      {"videoPort", "38768"},
                      {"port", std::to_string(port)}}) +
           "\n";
}

bool sendRawCallSignal(const Lab& lab, int host, const std::string& toIp, int toPort,
                       const std::string& action, const std::string& cid) {
    bool ok = false;
    lab.inHost(host, [&] {
        int sock = connectTo(toIp, toPort);
        if (sock == kInvalidSock) return;
        ok = sendAllSock(sock, rawCallLine(action, cid));
        ::shutdown(sock, SHUT_WR);
        // Only the sending side is shut, so the receiver sees the end of input while this loop
        // reads on until it closes too. Whatever it answers is discarded.
        SockReader reader(sock);
        while (reader.fill()) {
        }
        closeSock(sock);
    });
    return ok;
}

InviteFlood::InviteFlood(const Lab& lab, int host, const std::string& toIp, int toPort, int count,
                         int spreadMs) {
    // The constructor waits for listening_ before it starts a sender, so no early refusal meets a
    // closed port. The 100 ms poll lets the thread notice stop_.
    listener_ = lab.spawnInHost(host, [this] {
        const int listener = listenTcp(38766);
        listening_ = true;
        pollfd p{listener, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) continue;
            SockReader r(c);
            std::string line;
            if (r.readLine(line) && parseJson(line).get("action") == "reject") ++answers_;
            closeSock(c);
        }
        closeSock(listener);
    });
    while (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    constexpr int kSenders = 4;
    const int64_t start = tickMs();
    for (int k = 0; k < kSenders; ++k)
        senders_.push_back(lab.spawnInHost(host, [=, this] {
            for (int i = k; i < count; i += kSenders) {
                // Invite i is due at its own time after the shared start: with 10,000 over 5,000
                // ms, invite 3,000 is due at 1,500 ms. A sender running late skips the sleep and
                // catches up.
                const int64_t due = start + int64_t{i} * spreadMs / count;
                if (const int64_t ahead = due - tickMs(); ahead > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
                char cid[25];
                // The prefix of five characters and 19 zero-padded digits make 24, and the last
                // byte holds the terminator.
                std::snprintf(cid, sizeof cid, "f100d%019d", i);
                const int sock = connectTo(toIp, toPort);
                if (sock == kInvalidSock) continue;
                if (sendAllSock(sock, rawCallLine("invite", cid))) ++sent_;
                closeSock(sock);
            }
        }));
}

void InviteFlood::wait() {
    for (std::thread& t : senders_)
        if (t.joinable()) t.join();
}

// The threads use this object's members, so all are joined before those go away. The listener
// stops last, to count refusals while invites still go out.
InviteFlood::~InviteFlood() {
    wait();
    stop_ = true;
    listener_.join();
}
