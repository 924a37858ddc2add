// Outgoing call signals waiting for their connections. One worker at a time
// delivers a queue's lines, each attempt at its own time, so a burst of
// signals costs queued lines, never a thread each; what would go beyond the
// queue's bounds is dropped at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SignalQueueBounds {
    size_t perAddress;  // lines queued for one address at once
    size_t total;       // lines queued for all addresses together
};

// One attempt on the calling thread: connect (at most the 3 s limit), send
// `line`, close.
void deliverSignalLine(const std::string& ip, int port, const std::string& line);

class SignalQueue {
  public:
    explicit SignalQueue(SignalQueueBounds bounds);
    SignalQueue(const SignalQueue&) = delete;
    SignalQueue& operator=(const SignalQueue&) = delete;

    // Any thread: `attempts` connections to ip:port, `pauseMs` apart, each
    // carrying `line` whether or not an earlier one arrived. False (nothing
    // queued) when the address or the whole queue is at its bound.
    bool push(const std::string& ip, int port, std::string line, int attempts, int64_t pauseMs);
    // Returns once every queued attempt has been made.
    void waitIdle();

    struct State;

  private:
    std::shared_ptr<State> st_;
};
