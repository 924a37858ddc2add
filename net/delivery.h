// Outgoing delivery: each job is one message to its targets. The targets are
// served in parallel through the fan-out (net/fanout.h), and each recipient
// gets its messages in the order they were handed over here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/entities.h"
#include "net/fanout.h"

// Clears a pending cancel and queues every target of every job, in order;
// returns at once. An empty list does nothing.
void dispatchJobs(std::vector<SendJob> jobs);

// Opens a connection to one user and sends on it: the still open connection,
// or kInvalidSock when anything failed.
using SendOne = std::function<int(const User& user, DeliveryProgress& progress)>;
// Runs `send` for every user through the fan-out. `done(failures)` runs once,
// on a worker, as soon as the last user has its bytes (at once for no users);
// each connection is then left open until the receiver closes it, so the
// next delivery to that receiver cannot overtake it and the closed
// connection's wait state stays with the receiver, not with our local ports.
void deliverEach(std::vector<User> users, SendOne send, std::function<void(int)> done = {});
// The simplest use: the same prepared bytes (a header line, no body) to each user.
void deliverBytes(std::vector<User> users, std::string bytes, std::function<void(int)> done = {});

// The body bytes one job has sent to all its targets, for its progress row.
struct JobBytes {
    std::atomic<int64_t> sent{0};
    int64_t total = 0;  // targets times the file size
};
// Connects and sends the header and exactly msg.fileSize body bytes (a file
// shorter than that fails); the open connection or kInvalidSock.
int sendMessageTo(const User& user, const Msg& msg, JobBytes& bytes,
                  DeliveryProgress* progress = nullptr);
