#include "core/clock.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/registries.h"

namespace {

struct MsgIdParts {
    std::string cid;
    int64_t seconds;
    int64_t counter;
};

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
    const std::regex format("[0-9a-f]{24}");
    EXPECT_TRUE(std::regex_match(a, format)) << a;
    EXPECT_TRUE(std::regex_match(b, format)) << b;
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));  // random groups, not a seeded sequence
    const auto lowTime = static_cast<uint32_t>(nowSeconds());
    EXPECT_NEAR(static_cast<double>(std::stoul(a.substr(16), nullptr, 16)), lowTime, 2);
}

TEST(NowTime, HourAndMinute) {
    EXPECT_TRUE(std::regex_match(nowTime(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")));
}

}  // namespace
