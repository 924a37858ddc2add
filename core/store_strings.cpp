#include "core/store_strings.h"

#include <cstdint>
#include <cstring>

namespace {

void share(MsgText& field) {
    if (!field.empty()) field = storeText(field);
}

uint64_t load8(const char* p, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, p, n < 8 ? n : 8);
    return v;
}

// A quick mix of a short value's length, first and last bytes: enough to
// spread the few hundred values a history repeats. `count` is a power of 2.
size_t slotOf(std::string_view s, size_t count) {
    const uint64_t head = load8(s.data(), s.size());
    const uint64_t tail = s.size() > 8 ? load8(s.data() + s.size() - 8, 8) : 0;
    const uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ s.size();
    return static_cast<size_t>((h ^ (h >> 29)) * 0x165667B19E3779F9ull >> 40) & (count - 1);
}

}  // namespace

void shareRepeatedFields(Msg& m) {
    for (MsgText* f :
         {&m.cid, &m.name, &m.conv, &m.time, &m.quoteName, &m.groupName, &m.groupOwner, &m.groupId})
        share(*f);
    m.kind.shareText(storeText);
}

MsgText TextPool::operator()(std::string_view s) {
    if (s.empty()) return {};
    MsgText& slot = recent_[slotOf(s, recent_.size())];
    if (!slot.empty() && std::string_view(slot) == s) return slot;
    auto it = all_.find(s);
    if (it == all_.end()) {
        MsgText t{s};
        it = all_.emplace(std::string_view(t), t).first;
    }
    slot = it->second;
    return slot;
}
