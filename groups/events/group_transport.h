// How a group event's header line reaches its recipients.
#pragma once

#include <string>
#include <vector>

#include "core/entities.h"

// Returns at once; each recipient gets `header` on a connection of its own,
// in order. Unreachable recipients are skipped without a report.
void sendGroupHeader(std::string header, std::vector<User> recipients);
