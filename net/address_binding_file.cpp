/*
 * Keeps the address bindings on disk, one JSON object per line, so that they outlast a restart. In
 * memory they count in monotonic seconds, which need not carry over a reboot, so encoding turns
 * these into wall-clock times and decoding turns them back by way of an age. Loading and saving
 * use g_addressBindings under g_usersMu; the file itself is read and written outside the lock.
 */
#include "net/address_binding_file.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/registries.h"
#include "platform/socket.h"

namespace {

// Far above kMaxBindings lines of bound cids; a larger file is not ours.
constexpr size_t kFileLimit = 4u << 20;

std::string bindingsPath() {
    return appDataDir() + "/peer_addresses.txt";
}

}  // namespace

std::string encodeAddressBindings(const AddressBindings& b, int64_t now, int64_t wall) {
    std::string out;
    for (const auto& [cid, at] : b.all()) {
        if (!b.holder(cid, now)) continue;
        JsonWriter w;
        w.add("cid", cid).add("ip", at.ip).add("seen", wall - (now - at.lastHeard));
        out += std::move(w).finish();
        out += '\n';
    }
    return out;
}

void decodeAddressBindings(std::string_view text, AddressBindings& into, int64_t now,
                           int64_t wall) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const JsonMap m = parseJson(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string cid = m.get("cid"), ip = m.get("ip");
        if (cid.empty() || !isDottedIpv4(ip) || !m.has("seen")) continue;
        // A time in the future, as after the wall clock was set back, counts as just heard.
        const int64_t age = std::max<int64_t>(0, wall - m.getInt("seen"));
        if (age > into.holdSeconds()) continue;
        // The silence so far still counts: seen 970 read at wall time 1100 is age 130, so with now
        // at 50 lastHeard becomes -80.
        into.bind(cid, ip, now - age, now);
    }
}

void loadAddressBindings() {
    // A write the end of the process cut short leaves its temporary file.
    ::unlink((bindingsPath() + ".tmp").c_str());
    auto bytes = readFileBytes(bindingsPath(), kFileLimit);
    if (!bytes) return;
    std::lock_guard lock(g_usersMu);
    decodeAddressBindings(*bytes, g_addressBindings, monoSeconds(), nowSeconds());
}

void saveAddressBindingsIfDue() {
    static int64_t lastSave = tickMs();  // presence thread only, as the one below
    static uint64_t savedGeneration = 0;
    const int64_t now = tickMs();
    std::string bytes;
    {
        std::lock_guard lock(g_usersMu);
        const bool changed = g_addressBindings.generation() != savedGeneration;
        // A new or moved binding is saved once the minimum interval has passed. Renewals leave the
        // generation alone, so a table with entries is also saved at the maximum interval to
        // refresh their times.
        const bool due = (changed && now - lastSave >= kBindingSaveMinMs) ||
                         (g_addressBindings.size() > 0 && now - lastSave >= kBindingSaveMaxMs);
        if (!due) return;
        g_addressBindings.dropExpired(monoSeconds());
        savedGeneration = g_addressBindings.generation();
        bytes = encodeAddressBindings(g_addressBindings, monoSeconds(), nowSeconds());
    }
    lastSave = now;
    writeFileAtomic(bindingsPath(), bytes);
}
