// The network test lab: hosts in network namespaces of the test's own, joined
// by one bridge in another namespace, with parlora-peer nodes driven over
// their standard streams. Nothing reaches the machine's real interfaces.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"

// Deletes lab namespaces whose test process has died (also done once per
// process before the first lab).
void sweepStaleLabs();

// The program LabNodes start from now on; empty for the parlora-peer of this
// build (a benchmark runs an older one beside it).
void setLabPeerProgram(const std::string& path);

// Empty when the lab can be made here, else why not (for GTEST_SKIP).
std::string labUnavailableReason();

// Skips the calling test when the lab cannot be made.
#define LAB_REQUIRED()                                              \
    do {                                                            \
        std::string why_ = labUnavailableReason();                  \
        if (!why_.empty()) GTEST_SKIP() << "network lab: " << why_; \
    } while (0)

// The address of lab host `host` on a first network of that prefix length:
// 10.77.0.11 onwards; on a /16 (or wider) 10.77.1.11 and so on after 240
// hosts, each third octet holding .11 to .250. Aborts for a host that does
// not fit.
std::string labHostAddress(int host, int prefixLength);

// How the first network of a lab looks.
struct LabShape {
    // Without it, as on an isolated switch, 255.255.255.255 cannot be sent
    // and no interface leads outside.
    bool defaultRoute = true;
    int prefixLength = 24;
};

class Lab {
  public:
    // Hosts get 10.77.0.11, .12, ... on one network (eth0 on one bridge), by
    // default a /24 with a default route into the bridge. More than 244
    // hosts need a /16: host 240 is then 10.77.1.11, host 480 10.77.2.11.
    explicit Lab(int hosts, LabShape shape = {});
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    int hosts() const { return static_cast<int>(hosts_.size()); }
    const std::string& ns(int host) const { return hosts_.at(host); }
    // The host's address on the first network.
    std::string ip(int host) const { return addresses_.at(host); }
    // Runs a shell command inside a host; its exit status.
    int run(int host, const std::string& command) const;
    // Runs `fn` on a thread that has joined the host's network stack, so its
    // sockets live there; `fn` is never run anywhere else. False if it could not join.
    bool inHost(int host, const std::function<void()>& fn) const;
    // The same on a thread of its own, which the caller joins.
    std::thread spawnInHost(int host, std::function<void()> fn) const;
    void addAddress(int host, const std::string& cidr) const;
    // Gives the host this address ("10.77.1.12/16") on the first network
    // instead of its own, before any node starts there.
    void setAddress(int host, const std::string& cidr);
    // A further network on a bridge of its own: each member host gets one
    // more cable (eth1, eth2, ...) with the given address ("10.78.0.11/24").
    void addNetwork(const std::vector<std::pair<int, std::string>>& members);
    // Pulls the host's cable to the first network (it keeps the others).
    void unplugFirst(int host) const;
    // A folder of this lab's own, removed with it.
    const std::string& dir() const { return dir_; }

  private:
    std::string bridge_;
    std::vector<std::string> hosts_;
    std::vector<std::string> addresses_;
    std::vector<int> cables_;  // interfaces per host
    int networks_ = 1;
    bool defaultRoute_ = true;
    std::string dir_;
};

using Event = JsonMap;
using EventPredicate = std::function<bool(const Event&)>;

// One parlora-peer in a lab host, with its own HOME and XDG folders.
class LabNode {
  public:
    LabNode(const Lab& lab, int host, const std::string& name);
    // Starts again on the folders of a node that has ended (same identity and files).
    LabNode(const Lab& lab, int host, const std::string& name, const std::string& root);
    // `env` adds NAME=value assignments (a PULSE_SERVER, a test-only limit).
    LabNode(const Lab& lab, int host, const std::string& name, const std::vector<std::string>& env);
    LabNode(const Lab& lab, int host, const std::string& name, const std::string& root,
            const std::vector<std::string>& env);
    ~LabNode();  // kills the node
    LabNode(const LabNode&) = delete;
    LabNode& operator=(const LabNode&) = delete;

    void send(const JsonPairs& command);
    // The first event from index `from` on that `match` accepts, waiting up to `timeout`.
    std::optional<Event> waitFor(const EventPredicate& match, std::chrono::milliseconds timeout,
                                 size_t from = 0);
    std::optional<Event> waitForEvent(const std::string& name, std::chrono::milliseconds timeout,
                                      size_t from = 0);
    // Every event so far, and how many there are (a mark for later waits).
    std::vector<Event> events() const;
    // The lines the node wrote on standard error so far (they are passed on
    // to the test's own standard error too).
    std::vector<std::string> errorLines() const;
    size_t eventCount() const;
    void kill(int signal);
    // True once the node has exited.
    bool exited();
    // Runs the program once more on this node's folders, in its host, with
    // nothing on its input (so it starts and ends); its exit status. For a
    // node that has exited.
    int runAgain(const Lab& lab, int host) const;

    const std::string& cid() const { return cid_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& ip() const { return ip_; }
    const std::string& root() const { return root_; }  // HOME and XDG folders live here
    std::string downloads() const { return root_ + "/downloads/parlora"; }
    std::string cache() const { return root_ + "/cache/Parlora"; }

  private:
    void readEvents(int fd);
    void readErrors(int fd);
    pid_t pid_ = -1;
    int in_ = -1;
    std::string root_, cid_, ip_;
    int port_ = 0;
    bool reaped_ = false;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<std::string> errors_;
    bool closed_ = false;
    std::thread reader_, errReader_;
};

// Waits until each node lists all the others as online.
bool allOnline(std::initializer_list<LabNode*> nodes);

// User plus system time the process has used, in milliseconds; -1 when unknown.
long procCpuMs(pid_t pid);
// Reads /proc/PID/status for a "Threads:" or "VmRSS:" style field (kB for memory).
long procStatusField(pid_t pid, const std::string& field);
