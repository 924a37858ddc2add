// Removing entries by index from a vector whose order matters (the store and
// the history's saved list): the kept runs between removed entries move down
// whole, so one removal from a million costs one block move, not a loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// `ascending`: distinct indices into `v`, smallest first.
template <typename T>
void eraseAt(std::vector<T>& v, const std::vector<size_t>& ascending) {
    if (ascending.empty()) return;
    size_t to = ascending.front();
    for (size_t k = 0; k < ascending.size(); ++k) {
        const size_t from = ascending[k] + 1;
        const size_t end = k + 1 < ascending.size() ? ascending[k + 1] : v.size();
        std::move(v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(end),
                  v.begin() + static_cast<ptrdiff_t>(to));
        to += end - from;
    }
    v.resize(to);
}
