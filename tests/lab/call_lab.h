// Helpers for calls between lab nodes: short time-outs, waiting for a call
// state, reading back the call records a node stored.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/lab/lab.h"

// Environment settings for a node: ringing and media limits in ms, and the camera.
std::vector<std::string> callEnv(int ringMs, int mediaMs, const std::string& camera = "none");

class PulseServer;
// `env` with the node's sound going to `pulse`.
std::vector<std::string> withPulse(std::vector<std::string> env, const PulseServer& pulse);

// Rings from `a` to `b` and has `b` answer; true once both are connected.
bool connectCall(LabNode& a, LabNode& b, bool video);

// The first "call" event from `from` on with this state.
std::optional<Event> waitCallState(LabNode& n, int state, size_t from = 0,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
std::optional<Event> waitToast(LabNode& n, const std::string& text, size_t from = 0,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The call records of one conversation, as (text, cid of the record).
std::vector<std::pair<std::string, std::string>> callRecords(LabNode& n, const std::string& conv);

// A "call" header line (with its line feed) as a copy named "Forger" would
// send it, announcing `port` as its own.
std::string rawCallLine(const std::string& action, const std::string& cid, int port = 38766);

// Sends a raw "call" header from inside `host` and returns once the receiver
// has closed the connection, that is after it handed the signal on.
bool sendRawCallSignal(const Lab& lab, int host, const std::string& toIp, int toPort,
                       const std::string& action, const std::string& cid);

// Invites sent from inside `host`, each with a cid of its own, `count` of
// them spread evenly over `spreadMs` on a few connections at once; each
// connection is closed once its line is sent. A listener on the host's
// announced port (38766) counts the refusals they draw.
class InviteFlood {
  public:
    InviteFlood(const Lab& lab, int host, const std::string& toIp, int toPort, int count,
                int spreadMs);
    ~InviteFlood();
    InviteFlood(const InviteFlood&) = delete;
    InviteFlood& operator=(const InviteFlood&) = delete;

    // Returns once every invite was sent or failed to connect.
    void wait();
    int sent() const { return sent_; }
    int answers() const { return answers_; }

  private:
    std::atomic<int> sent_{0}, answers_{0};
    std::atomic<bool> listening_{false}, stop_{false};
    std::vector<std::thread> senders_;
    std::thread listener_;
};
