#include "net/sender_check.h"

#include <mutex>

#include "core/clock.h"
#include "core/registries.h"

bool senderMayClaim(const std::string& cid, const std::string& fromIp) {
    std::lock_guard lock(g_usersMu);
    auto it = g_users.find(cid);
    return it == g_users.end() || !isOnline(it->second, monoSeconds()) || it->second.ip == fromIp;
}
