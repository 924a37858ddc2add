// The queue outgoing call signals wait in, and the budget of received invites.
#include "media/call_signal_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "media/call_invite_budget.h"
#include "tests/media/signal_catcher.h"
#include "tests/media/thread_count.h"

namespace {

std::string line(const std::string& tag) {
    return "{\"tag\":\"" + tag + "\"}\n";
}

}  // namespace

TEST(SignalQueue, MakesEveryAttemptOnOneWorker) {
    SignalCatcher peer;
    SignalQueue q({8, 8});
    const long before = threadsNow();
    ASSERT_TRUE(q.push("127.0.0.1", peer.port(), line("a"), 3, 300));
    ASSERT_TRUE(q.push("127.0.0.1", peer.port(), line("b"), 1, 300));
    EXPECT_LE(threadsNow(), before + 1);
    q.waitIdle();
    std::vector<std::string> tags;
    for (const JsonMap& l : peer.waitFor(4)) tags.push_back(l.get("tag"));
    // The single signal goes while the first waits for its second attempt.
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "a", "a"}));
    // Nothing to do for no attempt; a later push starts a worker again.
    EXPECT_TRUE(q.push("127.0.0.1", peer.port(), line("c"), 0, 50));
    EXPECT_TRUE(q.push("127.0.0.1", peer.port(), line("d"), 1, 50));
    EXPECT_EQ(peer.waitFor(5).back().get("tag"), "d");
}

TEST(SignalQueue, DropsWhatGoesBeyondItsBounds) {
    SignalCatcher peer;
    // Two attempts a second apart keep each line queued while the next are pushed.
    SignalQueue q({2, 3});
    auto push = [&](const std::string& ip) { return q.push(ip, peer.port(), line(ip), 2, 1000); };
    EXPECT_TRUE(push("127.0.0.1"));
    EXPECT_TRUE(push("127.0.0.1"));
    EXPECT_FALSE(push("127.0.0.1")) << "per address";
    EXPECT_TRUE(push("127.0.0.2"));
    EXPECT_FALSE(push("127.0.0.3")) << "in all";
    q.waitIdle();
    EXPECT_EQ(peer.waitFor(6).size(), 6u);
    EXPECT_TRUE(push("127.0.0.1")) << "room again once sent";
    q.waitIdle();
}

TEST(InviteBudget, CountsEachAddressOverTheLastMinute) {
    InviteBudget budget;
    const int64_t t0 = 1'000'000;
    for (size_t i = 0; i < InviteBudget::kPerMinute; ++i)
        EXPECT_TRUE(budget.take("10.0.0.5", t0 + static_cast<int64_t>(i))) << i;
    EXPECT_FALSE(budget.take("10.0.0.5", t0 + 10));
    EXPECT_TRUE(budget.take("10.0.0.6", t0 + 10)) << "another address has its own";
    EXPECT_FALSE(budget.take("10.0.0.5", t0 + InviteBudget::kWindowMs - 1));
    // A minute after the first one, one more fits; refusals counted nothing.
    EXPECT_TRUE(budget.take("10.0.0.5", t0 + InviteBudget::kWindowMs));
    EXPECT_FALSE(budget.take("10.0.0.5", t0 + InviteBudget::kWindowMs));
    EXPECT_TRUE(budget.take("10.0.0.5", t0 + InviteBudget::kWindowMs + 1));
}

TEST(InviteBudget, RemembersOnlySoManySenders) {
    InviteBudget budget;
    const int64_t t0 = 1'000'000;
    auto ip = [](size_t i) {
        return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    };
    for (size_t i = 0; i < InviteBudget::kAddresses; ++i) ASSERT_TRUE(budget.take(ip(i), t0));
    EXPECT_FALSE(budget.take("10.9.9.9", t0 + 1)) << "a new sender while all are recent";
    EXPECT_TRUE(budget.take(ip(0), t0 + 1)) << "a known one still counts on its own";
    // Once the others have aged out a new sender is taken, and the one
    // heard since keeps what it took.
    EXPECT_TRUE(budget.take("10.9.9.9", t0 + InviteBudget::kWindowMs));
    for (size_t i = 1; i < InviteBudget::kPerMinute; ++i)
        budget.take(ip(0), t0 + InviteBudget::kWindowMs);
    EXPECT_FALSE(budget.take(ip(0), t0 + InviteBudget::kWindowMs));
}
