// A host that forges or floods call invites: an online peer's cid from its
// own address, and ten thousand invites with a new cid each.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "media/call_invite_budget.h"
#include "net/receive_gate.h"
#include "platform/socket.h"
#include "tests/lab/call_lab.h"

using namespace std::chrono_literals;
using Records = std::vector<std::pair<std::string, std::string>>;

namespace {

// The node's "call" event right now.
std::optional<Event> callState(LabNode& n) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "callstate"}});
    return n.waitForEvent("call", 5s, mark);
}

// The node's store summary of `conv`.
std::optional<Event> storeSummary(LabNode& n, const std::string& conv) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "store"}, {"conv", conv}});
    return n.waitForEvent("store", 10s, mark);
}

}  // namespace

TEST(LabCallHostile, AnInviteInAnOnlinePeersNameFromAnotherHostIsDroppedWithAWarning) {
    LAB_REQUIRED();
    Lab lab(3);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));

    // Host 2 claims A's cid: B neither rings nor records, and says why.
    ASSERT_TRUE(sendRawCallSignal(lab, 2, b.ip(), b.port(), "invite", a.cid()));
    ASSERT_TRUE(waitToast(b, "警告：Forger 的身份同时出现在 " + a.ip() + " 和 " + lab.ip(2) +
                                 "，消息仍只发往先出现的 " + a.ip()));
    auto idle = callState(b);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->get("state"), "0");

    // A itself still rings B; a forgery meanwhile leaves no busy record in A's chat.
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    auto ringing = waitCallState(b, 2);
    ASSERT_TRUE(ringing);
    EXPECT_EQ(ringing->get("ip"), a.ip());
    ASSERT_TRUE(sendRawCallSignal(lab, 2, b.ip(), b.port(), "invite", a.cid()));
    const size_t mark = b.eventCount();
    b.send({{"cmd", "reject"}});
    ASSERT_TRUE(waitToast(b, "已拒绝通话", mark));
    EXPECT_EQ(callRecords(b, a.cid()), (Records{{"已拒绝语音通话", b.cid()}}));
}

TEST(LabCallHostile, TenThousandInvitesFromOneHostLeaveFewThreadsAndRecords) {
    LAB_REQUIRED();
    raiseOpenFileLimit();
    Lab lab(3);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 2, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));
    const long threadsQuiet = procStatusField(a.pid(), "Threads");

    long threadsMost = threadsQuiet;
    {
        InviteFlood flood(lab, 1, a.ip(), a.port(), 10000, 5000);
        // The first invite rings; the others find A busy.
        ASSERT_TRUE(waitCallState(a, 2));
        for (int i = 0; i < 60 && flood.sent() < 10000; ++i) {
            threadsMost = std::max(threadsMost, procStatusField(a.pid(), "Threads"));
            std::this_thread::sleep_for(100ms);
        }
        flood.wait();
        EXPECT_GT(flood.sent(), 9000);
        // One refusal queued at a time per address and only a few queued:
        // the flood draws a handful, not one per invite.
        EXPECT_GT(flood.answers(), 0);
        EXPECT_LT(flood.answers(), 200);
        std::cout << "invite flood: " << flood.sent() << " sent, " << flood.answers()
                  << " refusals received; threads quiet " << threadsQuiet << ", at most "
                  << threadsMost << "\n";
    }
    ASSERT_FALSE(a.exited());
    // At most the receive workers one host may hold (how many it gets
    // depends on how fast the handlers keep up, so on the machine's load)
    // and the signal workers; a thread per refusal would be over a thousand.
    const auto hostWorkers = static_cast<long>(GateLimits{}.maxWorkersPerHost);
    EXPECT_LE(threadsMost, threadsQuiet + hostWorkers + 8);

    // The ringing call and at most the budget's busy records, each in a
    // conversation of its own.
    auto summary = storeSummary(a, b.cid());
    ASSERT_TRUE(summary);
    EXPECT_LE(summary->getInt("total"), static_cast<int64_t>(InviteBudget::kPerMinute));
    auto state = callState(a);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get("state"), "2");
    EXPECT_EQ(state->get("ip"), lab.ip(1));

    // A real peer's text still arrives.
    const size_t mark = a.eventCount();
    b.send({{"cmd", "send"}, {"conv", a.cid()}, {"text", "still here"}});
    EXPECT_TRUE(a.waitFor(
        [](const Event& e) {
            return e.view("event") == "message" && e.view("text") == "still here";
        },
        10s, mark));
}
