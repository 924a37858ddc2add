// Presence: the hello datagram, the peer table it fills, and the presence thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/entities.h"
#include "core/json.h"
#include "platform/interfaces.h"

inline constexpr int kPresencePort = 38765;
inline constexpr int64_t kHelloIntervalMs = 2000;
inline constexpr int kPresenceRecvTimeoutMs = 1000;
inline constexpr size_t kDatagramLimit = 8191;

// The hello of the own identity; `probe` asks the receiver for a reply.
std::string buildHello(bool probe);
// Where the plain hello goes: the limited broadcast, then the subnet broadcast.
std::vector<std::string> helloTargets(const std::string& myIp);
// helloTargets, then the broadcast address of each LAN interface not among
// them yet, so every network of this machine is covered whole (a /16, a
// second card, Wi-Fi beside the cable), each subnet once.
std::vector<std::string> lanHelloTargets(const std::string& myIp,
                                         const std::vector<NetInterface>& lan);

struct HelloIn {
    User user;
    bool probe = false;
};
// A hello worth keeping from `fromIp`, or nothing when the ignore rules drop it.
std::optional<HelloIn> parseHello(const JsonMap& m, const std::string& fromIp, int64_t now);
// Stores the record in `table`; true when it is new or its name, ip, av or port changed.
bool applyHello(std::map<std::string, User>& table, const User& user);

// Handles one datagram received on the presence socket.
void handlePresenceDatagram(const std::string& bytes, const std::string& fromIp);

// Datagram types other features answer ("group_search", "group_result").
using DatagramHandler = void (*)(const JsonMap& m, const std::string& fromIp);
void setDatagramHandler(const std::string& type, DatagramHandler fn);

// Body of the presence thread.
void udpListener();
