// The user's own messages join the store and go out in the order they were
// sent. A send whose messages need slow work first (copying photos among the
// sent ones) hands it to a worker and is stored and sent when the worker
// posts back; sends made meanwhile wait behind it, even those that need no
// such work, so the store and every peer see them in send order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/entities.h"

// Window thread: runs once the messages a send made are stored (at once, or
// after the work before them); with none when the send made none.
using SentFn = std::function<void(const std::vector<const Msg*>&)>;

struct OutBatch {
    std::vector<std::unique_ptr<Msg>> msgs;
    std::vector<User> targets;
    std::string conv;           // for the warning when nobody is online
    const char* what = "消息";  // what that warning says was not sent
    // Off the window thread, before the messages are stored; returns a toast
    // for the window thread to show (empty for none). May be empty.
    std::function<std::string(std::vector<std::unique_ptr<Msg>>&)> prepare;
    SentFn sent;
};

// Window thread.
void sendInTurn(OutBatch batch);
// Window thread: waits for the work handed over so far and stores and sends
// what it made (for exit, tests and benchmarks, which have no event loop
// turning).
void finishOutgoing();
