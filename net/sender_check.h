// Who may speak for a cid: the check every feature applies to a claimed sender.
#pragma once

#include <string>

// Without authentication in the protocol, the cheap part: while a peer is
// online, only the address it announces from may speak for it.
bool senderMayClaim(const std::string& cid, const std::string& fromIp);
