// One parlora-peer process for tests of the process as a whole. It runs in a
// network namespace of its own with only loopback up, so whatever it sends
// stays inside, with HOME (and its runtime folder) in the given folder and no
// other XDG variables.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

// Empty when such a namespace can be made here, else why not (for GTEST_SKIP).
std::string privateNetworkUnavailableReason();

class PeerProcess {
  public:
    // `runtime` names the runtime folder inside `home` (a login session's own).
    PeerProcess(const std::string& home, const std::vector<std::string>& args,
                const std::string& runtime = "run");
    ~PeerProcess();  // kills the process if it still runs
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    void send(const std::string& line);
    void closeInput();
    // The next output line, or nullopt when none came within `timeout` or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Reads lines until an event of that name; nullopt when none came in time.
    std::optional<JsonMap> waitForEvent(const std::string& name, std::chrono::milliseconds timeout);
    // The exit status once the process has ended within `timeout`; -1 when killed by a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
    bool outputEnded_ = false;
    std::optional<int> status_;
};
