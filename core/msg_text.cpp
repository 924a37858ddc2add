#include "core/msg_text.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

const std::string& MsgText::empty_() {
    static const std::string* empty = new std::string;
    return *empty;
}

void MsgText::set(std::string&& s) {
    if (s.empty()) return;
    s.shrink_to_fit();
    b_ = new Block;
    b_->s = std::move(s);
}

std::ostream& operator<<(std::ostream& os, const MsgText& t) {
    return os << t.str();
}

namespace {

// Keyed by a view of the block's own bytes, which live as long as the entry.
struct Pool {
    std::unordered_map<std::string_view, MsgText> byValue;
    size_t sweepAt = 1024;
};

}  // namespace

MsgText storeText(std::string_view s) {
    if (s.empty()) return {};
    static Pool* pool = new Pool;
    auto it = pool->byValue.find(s);
    if (it != pool->byValue.end()) return it->second;
    if (pool->byValue.size() >= pool->sweepAt) {
        // Values no message holds any more go; the pool stays near the
        // number of distinct values in use.
        std::erase_if(pool->byValue, [](const auto& e) {
            return e.second.b_->refs.load(std::memory_order_acquire) == 1;
        });
        pool->sweepAt = std::max<size_t>(1024, 2 * pool->byValue.size());
    }
    MsgText t{std::string(s)};
    pool->byValue.emplace(std::string_view(t.str()), t);
    return t;
}
