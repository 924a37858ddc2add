// A node whose usual ports are taken by another program in its host.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "platform/socket.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;

TEST(LabPorts, TakenPortsAreWorkedAround) {
    LAB_REQUIRED();
    Lab lab(2);
    std::atomic<bool> held{false}, release{false};
    std::thread holder = lab.spawnInHost(0, [&] {
        int tcp = listenTcp(38766);
        // No address reuse here, so the node cannot bind the presence port beside it.
        int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(38765);
        ::bind(udp, reinterpret_cast<sockaddr*>(&me), sizeof me);
        held = true;
        while (!release) std::this_thread::sleep_for(20ms);
        closeSock(tcp);
        closeSock(udp);
    });
    while (!held) std::this_thread::sleep_for(10ms);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    EXPECT_EQ(a.port(), 38767);
    // A still announces itself, with the port it really has; B can reach it there.
    auto users = b.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 5s);
    ASSERT_TRUE(users);
    EXPECT_EQ(users->get("port0"), "38767");
    b.send({{"cmd", "send"}, {"conv", "public"}, {"text", "via 38767"}});
    EXPECT_TRUE(a.waitFor(
        [](const Event& e) {
            return e.view("event") == "message" && e.view("text") == "via 38767";
        },
        5s));
    // Without its presence port the loop still waits between receives instead of spinning.
    const long before = procCpuMs(a.pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LT(procCpuMs(a.pid()) - before, 1500);
    release = true;
    holder.join();
}
