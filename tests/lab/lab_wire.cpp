#include "tests/lab/lab_wire.h"

#include "platform/socket.h"

JsonPairs rawChatHeader(const std::string& cid, const std::string& name, const std::string& scope,
                        const std::string& to) {
    return {{"type", "chat"},    {"cid", cid},         {"name", name},     {"kind", "text"},
            {"text", ""},        {"fileName", ""},     {"fileSize", "0"},  {"quoteName", ""},
            {"quoteText", ""},   {"mid", ""},          {"quoteId", ""},    {"av", "0"},
            {"scope", scope},    {"to", to},           {"groupName", ""},  {"groupOwner", ""},
            {"groupAllow", "0"}, {"groupMembers", ""}, {"groupNames", ""}, {"groupAnnounce", ""},
            {"groupId", ""},     {"groupPublic", "0"}};
}

void setMember(JsonPairs& pairs, const std::string& key, const std::string& value) {
    for (auto& [k, v] : pairs)
        if (k == key) v = value;
}

bool sendRawMessage(const std::string& ip, int port, const JsonPairs& header,
                    const std::string& body) {
    int sock = connectTo(ip, port);
    if (sock == kInvalidSock) return false;
    bool ok = sendAllSock(sock, buildJson(header) + "\n") && sendAllSock(sock, body);
    closeSock(sock);
    return ok;
}

bool sendFakeHello(int fromSock, const std::string& toIp, const std::string& cid,
                   const std::string& name, int port, bool probe) {
    JsonPairs hello = {{"type", "hello"},
                       {"cid", cid},
                       {"name", name},
                       {"av", "0"},
                       {"port", std::to_string(port)}};
    if (probe) hello.push_back({"probe", "1"});
    return sendDatagram(fromSock, toIp, 38765, buildJson(hello));
}
