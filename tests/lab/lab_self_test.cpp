// The lab cleans up after itself and after test processes that died.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/lab/lab.h"

using namespace std::chrono_literals;

namespace {

std::string namespaces() {
    std::string out;
    std::FILE* p = popen("ip netns list", "r");
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

}  // namespace

TEST(LabSelf, TearsDownHostsAndNodes) {
    LAB_REQUIRED();
    std::string ns;
    pid_t node = -1;
    {
        Lab lab(1);
        ns = lab.ns(0);
        LabNode a(lab, 0, "A");
        node = a.pid();
        EXPECT_NE(namespaces().find(ns), std::string::npos);
        EXPECT_GT(a.port(), 0);
    }
    EXPECT_EQ(namespaces().find(ns), std::string::npos);
    EXPECT_NE(::kill(node, 0), 0);
}

TEST(LabSelf, SweepsNamespacesOfDeadTestProcesses) {
    LAB_REQUIRED();
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = "plab" + std::to_string(dead) + "x0h0";
    // A lab test running beside this one sweeps too, and may take the stale
    // name away while it is being made.
    bool made = false;
    for (int i = 0; i < 5 && !made; ++i)
        made = std::system(("ip netns add " + stale + " 2>/dev/null").c_str()) == 0;
    ASSERT_TRUE(made);
    sweepStaleLabs();
    EXPECT_EQ(namespaces().find(stale + "\n"), std::string::npos);
    std::system(("ip netns del " + stale + " 2>/dev/null").c_str());
}

// Past 240 hosts a /16 lab goes on in the next block; a /24 keeps the old
// numbering.
TEST(LabSelf, HostAddressesFillBlocksOfASixteenBitNetwork) {
    const struct {
        int host, prefix;
        const char* address;
    } cases[] = {
        {0, 24, "10.77.0.11"},    {243, 24, "10.77.0.254"}, {0, 16, "10.77.0.11"},
        {239, 16, "10.77.0.250"}, {240, 16, "10.77.1.11"},  {499, 16, "10.77.2.30"},
    };
    for (const auto& c : cases) EXPECT_EQ(labHostAddress(c.host, c.prefix), c.address) << c.host;
}
