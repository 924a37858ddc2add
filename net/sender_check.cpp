/*
 * Compares the sender's address with the online user's, or else with the one still bound to the
 * cid; with neither, the claim passes.
 */
#include "net/sender_check.h"

#include <mutex>

#include "core/clock.h"
#include "core/registries.h"
#include "net/address_binding.h"

bool senderMayClaim(const std::string& cid, const std::string& fromIp) {
    const int64_t now = monoSeconds();
    std::lock_guard lock(g_usersMu);
    auto it = g_users.find(cid);
    if (it != g_users.end() && isOnline(it->second, now)) return it->second.ip == fromIp;
    const AddressBinding* bound = g_addressBindings.holder(cid, now);
    return !bound || bound->ip == fromIp;
}
