// What each peer announced it can do beyond the original protocol: the
// "caps" member of its hello, a comma-separated list of names. A feature
// speaks its extension only to a peer whose cid announced it; once seen, a
// name stays with the cid for the life of the program, so a later hello
// without it (or a forged one) never downgrades the peer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Call signals carry the id of their call.
inline constexpr std::string_view kCapCallId = "callid";

// The "caps" member this copy announces.
std::string ownCapabilities();
// The names of a "caps" member that this copy knows, each once; anything
// else (unknown names, empty pieces) is skipped.
std::vector<std::string> parseCapabilities(std::string_view caps);

// Any thread. Cids beyond kMaxCapabilityPeers are not recorded (their peers
// are treated as copies of the original protocol); recorded ones stay.
inline constexpr size_t kMaxCapabilityPeers = 4096;
void notePeerCapabilities(const std::string& cid, const std::vector<std::string>& caps);
bool peerHasCapability(const std::string& cid, std::string_view cap);
// Tests: forget every peer.
void clearPeerCapabilities();
