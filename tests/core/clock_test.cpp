/*
 * Checks the generated message ids, client ids and clock text by taking them apart and comparing
 * their time parts with the current time. The comparisons allow 2 seconds, as the clock may tick
 * between the calls.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/registries.h"
#include "tests/core/id_format.h"

namespace {

struct MsgIdParts {
    std::string cid;
    int64_t seconds;
    int64_t counter;
};

// Cuts at the first and the last dash: "ab-100-7" gives "ab", 100 and 7. This needs a client id
// without dashes.
MsgIdParts split(const std::string& mid) {
    size_t a = mid.find('-'), b = mid.rfind('-');
    return {mid.substr(0, a), std::stoll(mid.substr(a + 1, b - a - 1)),
            std::stoll(mid.substr(b + 1))};
}

TEST(MakeMsgId, TwoIdsInOneSecondDifferByTheirCounter) {
    g_myCid = "00000000aaaaaaaa11111111";
    MsgIdParts first, second;
    do {  // retry in the rare case the second ticked over between the two
        first = split(makeMsgId());
        second = split(makeMsgId());
    } while (first.seconds != second.seconds);
    EXPECT_EQ(first.cid, g_myCid);
    EXPECT_EQ(second.counter, first.counter + 1);
    EXPECT_GE(first.counter, 1);
    EXPECT_NEAR(static_cast<double>(first.seconds), static_cast<double>(nowSeconds()), 2);
}

TEST(MakeClientId, TwentyFourLowercaseHexWithTheTimeLast) {
    const std::string a = makeClientId(), b = makeClientId();
    EXPECT_TRUE(isClientIdText(a)) << a;
    EXPECT_TRUE(isClientIdText(b)) << b;
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));  // random groups, not a seeded sequence
    // The last 8 hex digits hold only the low 32 bits of the time, so the expected value is cut
    // down likewise.
    const auto lowTime = static_cast<uint32_t>(nowSeconds());
    EXPECT_NEAR(static_cast<double>(std::stoul(a.substr(16), nullptr, 16)), lowTime, 2);
}

TEST(NowTime, HourAndMinute) {
    const std::string t = nowTime();
    int hour = -1, minute = -1;
    char end = 0;
    ASSERT_EQ(t.size(), 5u) << t;
    // A result of 2 means that `%c` found nothing after the minutes. The size check before it
    // rules out one-digit forms such as "9:5".
    ASSERT_EQ(std::sscanf(t.c_str(), "%2d:%2d%c", &hour, &minute, &end), 2) << t;
    EXPECT_TRUE(hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) << t;
}

}  // namespace
