// The group feature's side of a "group" connection.
#pragma once

#include "core/json.h"
#include "platform/socket.h"

// Reads one group event from a "group" connection and applies it.
void receiveGroupEvent(const JsonMap& header, SockReader& reader);
