/*
 * Maps each cid to the address it was last heard at, with a count of cids per address beside it.
 * bind() renews, adds or moves an entry, and drops expired ones only when a bound is reached. Both
 * maps must change together, so single entries are removed through forget(). An expired entry can
 * stay in the table for a while, but holder() does not return it.
 */
#include "net/address_binding.h"

#include <cstdlib>

AddressBindings g_addressBindings;

int64_t addressHoldSeconds() {
    static const int64_t seconds = [] {
        const char* v = std::getenv("PARLORA_ADDRESS_HOLD_SECONDS");
        const long long n = v ? std::atoll(v) : 0;
        return n > 0 ? static_cast<int64_t>(n) : kAddressHoldSeconds;
    }();
    return seconds;
}

const AddressBinding* AddressBindings::holder(const std::string& cid, int64_t now) const {
    auto it = byCid_.find(cid);
    return it == byCid_.end() || expired(it->second, now) ? nullptr : &it->second;
}

bool AddressBindings::bind(const std::string& cid, const std::string& ip, int64_t heardAt,
                           int64_t now) {
    if (cid.size() > kMaxBoundCidBytes) return true;
    auto it = byCid_.find(cid);
    if (it != byCid_.end() && it->second.ip == ip) {
        if (heardAt > it->second.lastHeard) it->second.lastHeard = heardAt;
        return true;
    }
    if (countAt(ip) >= kMaxBindingsPerAddress ||
        (it == byCid_.end() && byCid_.size() >= kMaxBindings)) {
        dropExpired(now);
        // dropExpired() may have erased the entry this iterator pointed to, so it is looked up
        // again.
        it = byCid_.find(cid);
        if (countAt(ip) >= kMaxBindingsPerAddress) return false;
        if (it == byCid_.end() && byCid_.size() >= kMaxBindings) return false;
    }
    if (it != byCid_.end()) forget(it);
    byCid_.emplace(cid, AddressBinding{ip, heardAt});
    ++perAddress_[ip];
    ++generation_;
    return true;
}

void AddressBindings::dropExpired(int64_t now) {
    for (auto it = byCid_.begin(); it != byCid_.end();) {
        // forget() erases the entry and invalidates its iterator, so the next one is taken first.
        auto next = std::next(it);
        if (expired(it->second, now)) forget(it);
        it = next;
    }
}

void AddressBindings::clear() {
    byCid_.clear();
    perAddress_.clear();
    // Raised rather than set to zero, so that whoever compares it with an earlier value sees a
    // change.
    ++generation_;
}

void AddressBindings::forget(std::map<std::string, AddressBinding>::iterator it) {
    auto at = perAddress_.find(it->second.ip);
    if (at != perAddress_.end() && --at->second == 0) perAddress_.erase(at);
    byCid_.erase(it);
}

size_t AddressBindings::countAt(const std::string& ip) const {
    auto it = perAddress_.find(ip);
    return it == perAddress_.end() ? 0 : it->second;
}
