#include "net/text_budget.h"

#include <gtest/gtest.h>

TEST(TextBudget, EachAddressHasItsOwnBudgetPerWindow) {
    TextBudget budget(1000, 60000);
    struct Step {
        const char* ip;
        int64_t bytes, at;
        bool taken;
    };
    const Step steps[] = {
        {"10.0.0.1", 600, 0, true},
        {"10.0.0.1", 400, 10, true},    // exactly the budget
        {"10.0.0.1", 1, 20, false},     // one byte over
        {"10.0.0.2", 1000, 30, true},   // another address has its own
        {"10.0.0.1", 1, 59999, false},  // still the same window
        {"10.0.0.1", 900, 60000, true}, // a new window
        {"10.0.0.1", 200, 60001, false},
        {"10.0.0.1", 100, 60002, true}, // a refusal took nothing
        {"10.0.0.3", 1001, 0, false},   // more than a whole budget at once
    };
    for (const Step& s : steps) EXPECT_EQ(budget.take(s.ip, s.bytes, s.at), s.taken) << s.ip << " " << s.at;
}
