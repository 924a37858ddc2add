// Who may speak for a cid: the check every feature applies to a claimed sender.
#pragma once

#include <string>

// Without authentication in the protocol, the cheap part: only the address
// a cid announces from may speak for it, while it is online and for the
// hold time after it falls silent (net/address_binding.h). A cid never
// heard, or silent for longer, may be claimed from anywhere.
bool senderMayClaim(const std::string& cid, const std::string& fromIp);
