/*
 * Checks that this machine's localIp() parses as IPv4 and is not 0.0.0.0.
 */
#include "platform/local_ip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(LocalIp, NeverEmptyAndDottedIpv4) {
    const std::string ip = localIp();
    in_addr addr{};
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
    EXPECT_NE(ip, "0.0.0.0");
}

}  // namespace
