/*
 * Limits how many invites one address is granted within a sliding window of kWindowMs, from the
 * ticks of those granted before.
 */
#include "media/call_invite_budget.h"

bool InviteBudget::take(const std::string& ip, int64_t nowMs) {
    const int64_t since = nowMs - kWindowMs;
    auto it = taken_.find(ip);
    if (it == taken_.end()) {
        if (taken_.size() >= kAddresses)
            std::erase_if(taken_, [&](const auto& entry) { return entry.second.back() <= since; });
        if (taken_.size() >= kAddresses) return false;
        it = taken_.try_emplace(ip).first;
    }
    std::deque<int64_t>& stamps = it->second;
    while (!stamps.empty() && stamps.front() <= since) stamps.pop_front();
    // A refused try leaves no stamp, so it does not prolong the wait.
    if (stamps.size() >= kPerMinute) return false;
    stamps.push_back(nowMs);
    return true;
}
