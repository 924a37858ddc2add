// Deliveries to many recipients at once. Each recipient has one queue, so it
// gets its deliveries in the order they were queued; up to kFanOutActive
// recipients are served at a time. A delivery that has moved no bytes for
// kFanOutStallMs (a dead address, a full backlog, a peer that stopped reading)
// stops counting against that bound while it goes on, so live recipients
// never wait behind dead ones.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/entities.h"

inline constexpr size_t kFanOutActive = 16;
inline constexpr size_t kFanOutStalled = 240;  // stalled deliveries going on at most
inline constexpr int64_t kFanOutStallMs = 250;

// Handed to each delivery, which calls progressed() whenever bytes move.
class DeliveryProgress {
  public:
    void progressed();
    int64_t lastProgressMs() const { return last_.load(std::memory_order_relaxed); }

  private:
    std::atomic<int64_t> last_{0};
    friend struct FanOut;
};

using Delivery = std::function<void(DeliveryProgress&)>;

// The queue a delivery to `user` goes to: its address and port.
std::string recipientKey(const User& user);
// Queues `delivery` behind the earlier ones of the same recipient; returns at
// once. Safe on any thread.
void fanOut(const std::string& recipient, Delivery delivery);
// Blocks until every queued delivery has finished (tests and benchmarks).
void waitFanOutIdle();
