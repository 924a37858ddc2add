// The header line of a chat message, both ways.
#pragma once

#include <string>

#include "core/entities.h"
#include "core/json.h"

// The 22-member header of `msg` from the own identity, without the line feed.
std::string buildChatHeader(const Msg& msg);
// "scope" and "to" of a conversation id.
std::pair<std::string, std::string> scopeOfConv(const std::string& conv);
// The message fields a receiver takes from a header (no conversation yet).
Msg msgFromChatHeader(const JsonMap& h);
