// Helpers of the group tests in the lab: one group as a node's "groups"
// event lists it, and waits for the group events the nodes print.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "tests/lab/lab.h"

struct GroupState {
    std::string name, owner, members, announce, groupId, names;
    bool isPublic = false, allow = false;
};

// The group `gid` in one "groups" event, if the event lists it.
std::optional<GroupState> groupIn(const Event& groups, const std::string& gid);
// Waits for a "groups" event from `from` on whose group `gid` satisfies `match`
// (an absent group gives nullopt to `match`).
std::optional<Event> waitForGroup(
    LabNode& n, const std::string& gid,
    const std::function<bool(const std::optional<GroupState>&)>& match, size_t from = 0);
// Waits for a "groupnotice" with this text.
std::optional<Event> waitForNotice(LabNode& n, const std::string& text, size_t from = 0);
std::optional<Event> waitForToast(LabNode& n, const std::string& text, size_t from = 0);
// Every node sees the given number of peers.
bool allSee(std::initializer_list<LabNode*> nodes, int peers);
// The created event of a createGroup command.
Event createGroup(LabNode& n, const std::string& name, const std::string& members, bool isPublic,
                  bool allow = false);
// A group object as a peer would send it, by hand.
JsonPairs rawGroupEvent(const std::string& action, const std::string& gid, const std::string& name,
                        const std::string& owner, const std::string& members,
                        const std::string& target = "");
// Connects from `fromIp`, an address of the calling thread's host, sends the
// header line and returns once the receiver has closed (it has handled it).
bool sendHeaderFrom(const std::string& fromIp, const std::string& toIp, int port,
                    const JsonPairs& header);

// A member that exists only in the test: a listener on `port` of a lab host
// that keeps the group events it is sent.
class GroupEventCounter {
  public:
    GroupEventCounter(const Lab& lab, int host, int port);
    ~GroupEventCounter();
    GroupEventCounter(const GroupEventCounter&) = delete;
    GroupEventCounter& operator=(const GroupEventCounter&) = delete;
    // The headers received so far, in arrival order.
    std::vector<JsonMap> received() const;
    // Waits until a received header satisfies `match`.
    bool waitFor(const std::function<bool(const JsonMap&)>& match, int timeoutMs) const;

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<JsonMap> got_;
    std::thread thread_;
};
