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
#include "net/address_binding.h"
#include "platform/interfaces.h"

inline constexpr int kPresencePort = 38765;
inline constexpr int64_t kHelloIntervalMs = 2000;
inline constexpr int kPresenceRecvTimeoutMs = 1000;
// After a wake-up the presence thread handles up to kPresenceBatch waiting
// datagrams, then rests kPresenceRestMs before it listens again.
inline constexpr int kPresenceBatch = 512;
inline constexpr int kPresenceRestMs = 250;
inline constexpr int kPresenceReceiveBuffer = 4 << 20;
inline constexpr size_t kDatagramLimit = 8191;
// Bounds of the peer table: a host inventing new ids with every hello can
// hold only a few entries, and all of them together only so many.
inline constexpr size_t kMaxPeers = 1024;
inline constexpr size_t kMaxCidsPerAddress = 8;
// A probe is answered at most this often per source address.
inline constexpr int64_t kProbeReplyIntervalMs = 1000;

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
    std::vector<std::string> caps;  // the known names of its "caps" member
};
// A hello worth keeping from `fromIp`, or nothing when the ignore rules drop it.
std::optional<HelloIn> parseHello(const JsonMap& m, const std::string& fromIp, int64_t now);
enum class HelloResult {
    Same,      // renewed, nothing shown changed
    Changed,   // new, or its name, ip, av or port changed
    Refused,   // a new id beyond the table's bounds
    Conflict,  // a known id from another address while the first is alive
    Held,      // a silent id from another address while its old one still holds it
};
// Stores the record in `table` under the bounds above. A known id heard from
// a second address keeps the address it was first heard at while that one
// stays online; once silent, the address it was last heard at holds it for
// `bindings`' hold time (`heldIp` gets that address either way). An
// address the user added by hand (`handAdded`) takes a silent id at once.
HelloResult applyHello(std::map<std::string, User>& table, AddressBindings& bindings,
                       const User& user, int64_t now, bool handAdded = false,
                       std::string* heldIp = nullptr);

// A users-changed event is posted only while none is waiting, so a storm of
// hellos leaves at most one in the window thread's queue; the window thread
// calls usersChangedTaken() as it handles one.
void postUsersChanged();
void usersChangedTaken();

// Any thread: the impostor warning (once per id) for a sender at `fromIp`
// that named itself `name` and claimed `cid`, which another address holds;
// for features that refuse such a sender.
void warnOfForeignClaim(const std::string& cid, const std::string& name, const std::string& fromIp);

// Handles one datagram received on the presence socket.
void handlePresenceDatagram(const std::string& bytes, const std::string& fromIp);

// Datagram types other features answer ("group_search", "group_result").
using DatagramHandler = void (*)(const JsonMap& m, const std::string& fromIp);
void setDatagramHandler(const std::string& type, DatagramHandler fn);

// Body of the presence thread.
void udpListener();
