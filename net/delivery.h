// Outgoing delivery: each job is one message to its targets, on threads of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/entities.h"

// Returns at once; an empty list does nothing.
void dispatchJobs(std::vector<SendJob> jobs);
void runSendJobs(std::vector<SendJob> jobs);
void runOneSendJob(SendJob job);
// True when header and body went out completely; adds body bytes to `sent`.
bool sendToPeer(const User& user, const Msg& msg, int64_t& sent, int64_t jobTotal);
