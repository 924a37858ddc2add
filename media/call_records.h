// The records a call leaves in the private chat with the peer. They go
// through the normal append (an incoming one counts as unread) and are
// never sent to anyone.
#pragma once

#include <string>

// Nothing when peerCid is empty.
void addCallRecord(const std::string& peerCid, const std::string& peerName,
                   const std::string& text, bool incoming);
// The current call's one record: marks it written and adds it for the peer.
void finishCallRecord(const std::string& text, bool incoming);
