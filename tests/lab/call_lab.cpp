#include "tests/lab/call_lab.h"

#include "core/json.h"
#include <sys/socket.h>

#include "platform/socket.h"

using namespace std::chrono_literals;

std::vector<std::string> callEnv(int ringMs, int mediaMs, const std::string& camera) {
    return {"PARLORA_CALL_RING_MS=" + std::to_string(ringMs),
            "PARLORA_CALL_MEDIA_MS=" + std::to_string(mediaMs), "PARLORA_CAMERA=" + camera};
}

std::optional<Event> waitCallState(LabNode& n, int state, size_t from,
                                   std::chrono::milliseconds timeout) {
    return n.waitFor(
        [state](const Event& e) {
            return e.view("event") == "call" && e.getInt("state") == state;
        },
        timeout, from);
}

std::optional<Event> waitToast(LabNode& n, const std::string& text, size_t from,
                               std::chrono::milliseconds timeout) {
    return n.waitFor(
        [text](const Event& e) { return e.view("event") == "toast" && e.view("text") == text; },
        timeout, from);
}

std::vector<std::pair<std::string, std::string>> callRecords(LabNode& n, const std::string& conv) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "store"}, {"conv", conv}});
    std::vector<std::pair<std::string, std::string>> out;
    if (!n.waitFor([&](const Event& e) { return e.view("event") == "store"; }, 10s, mark))
        return out;
    const std::vector<Event> all = n.events();
    for (size_t i = mark; i < all.size() && all[i].view("event") != "store"; ++i)
        if (all[i].view("event") == "stored" && all[i].view("kind") == "call")
            out.emplace_back(all[i].get("text"), all[i].get("cid"));
    return out;
}

bool sendRawCallSignal(const Lab& lab, int host, const std::string& toIp, int toPort,
                       const std::string& action, const std::string& cid) {
    bool ok = false;
    lab.inHost(host, [&] {
        int sock = connectTo(toIp, toPort);
        if (sock == kInvalidSock) return;
        const std::string line = buildJson({{"type", "call"},
                                            {"action", action},
                                            {"cid", cid},
                                            {"name", "Forger"},
                                            {"audioPort", "38767"},
                                            {"video", "0"},
                                            {"videoPort", "38768"},
                                            {"port", "38766"}});
        ok = sendAllSock(sock, line + "\n");
        ::shutdown(sock, SHUT_WR);
        SockReader reader(sock);
        while (reader.fill()) {
        }
        closeSock(sock);
    });
    return ok;
}
