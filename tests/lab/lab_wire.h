// Speaking the wire format by hand from inside a lab host, for tests that
// need a peer that misbehaves or a sender the nodes cannot see.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

// The 22 members of a chat header in wire order; change values by key.
JsonPairs rawChatHeader(const std::string& cid, const std::string& name, const std::string& scope,
                        const std::string& to);
void setMember(JsonPairs& pairs, const std::string& key, const std::string& value);
// Connects and sends the header line and `body`; false when it could not.
bool sendRawMessage(const std::string& ip, int port, const JsonPairs& header,
                    const std::string& body = {});
// A hello announcing a peer that exists only in the test, sent from `fromSock`.
bool sendFakeHello(int fromSock, const std::string& toIp, const std::string& cid,
                   const std::string& name, int port, bool probe = false);
