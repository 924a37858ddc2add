// The receive gate: accepts connections and reads their header lines in one
// poll loop, so a connection that has not finished its header holds no
// thread. A connection with a complete header goes to a bounded set of
// worker threads; the bounds per sending host, the workers kept for hosts
// that hold none and the ending of stalled connections keep a few hosts from
// crowding out the others.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct GateLimits {
    size_t maxPending = 4096;  // connections still reading their header
    size_t maxPendingPerHost = 1024;
    size_t maxBufferedBytes = 32u << 20;  // header bytes held for pending connections
    int headerTimeoutMs = 60000;          // from accept to the end of the header line
    size_t maxWorkers = 256;
    size_t maxWorkersPerHost = 128;
    size_t maxQueuedPerHost = 1024;  // complete headers waiting for a worker
    size_t maxQueuedBytes = 16u << 20;  // their header bytes together
    // Kept for hosts that hold no worker: a few hosts never take them all.
    size_t reservedWorkers = 32;
    // When a host that holds none finds every worker taken, the busiest host's
    // oldest connection that has received nothing for this long is ended.
    int stalledMs = 2000;
};

struct GateStats {
    size_t pending = 0;
    size_t workers = 0;
    size_t queued = 0;
    size_t queuedBytes = 0;
};

// Runs on the worker: `rest` holds the bytes that came after the line feed.
// The gate closes the socket after the handler returns.
using ConnectionHandler = std::function<void(int sock, const std::string& header, std::string rest,
                                             const std::string& ip)>;

class ReceiveGate {
  public:
    ReceiveGate(GateLimits limits, ConnectionHandler handler);
    // Stops accepting and waits until every worker has finished.
    ~ReceiveGate();
    ReceiveGate(const ReceiveGate&) = delete;
    ReceiveGate& operator=(const ReceiveGate&) = delete;

    // Takes ownership of a listening socket and starts the poll thread.
    void start(int listenSock);
    GateStats stats() const;

    struct State;

  private:
    std::shared_ptr<State> st_;
};
