// Removing entries by index keeps the others in order.
#include "core/erase_at.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Indexes are ascending and refer to the vector before any removal: {1, 3, 4} takes b, d and e
// from "abcdef" and leaves "acf", although entries shift as earlier ones go.
TEST(EraseAt, KeepsTheOthersInOrder) {
    struct Case {
        std::vector<size_t> removed;
        std::string left;
    } cases[] = {
        {{}, "abcdef"},     {{0}, "bcdef"},    {{5}, "abcde"},         {{2}, "abdef"},
        {{1, 2}, "adef"},   {{0, 5}, "bcde"},  {{1, 3, 4}, "acf"},     {{0, 1, 2, 3, 4, 5}, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> v{'a', 'b', 'c', 'd', 'e', 'f'};
        eraseAt(v, c.removed);
        EXPECT_EQ(std::string(v.begin(), v.end()), c.left) << c.left;
    }
}

}  // namespace
