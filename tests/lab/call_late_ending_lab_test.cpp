// The repeats of one call's hang-up reaching the peer after the next call
// with it began: between two copies the call id tells them apart; from a
// copy of the original protocol, the short window after the previous end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>

#include "platform/socket.h"
#include "tests/lab/call_lab.h"

using namespace std::chrono_literals;

namespace {

// A copy of the original protocol on a lab host: it keeps every call
// header line sent to its port 38766.
class LegacyListener {
  public:
    LegacyListener(const Lab& lab, int host) {
        thread_ = lab.spawnInHost(host, [this] {
            const int listener = listenTcp(38766);
            pollfd p{listener, POLLIN, 0};
            while (!stop_) {
                if (::poll(&p, 1, 100) <= 0) continue;
                const int c = ::accept(listener, nullptr, nullptr);
                if (c < 0) continue;
                SockReader r(c);
                std::string line;
                if (r.readLine(line)) {
                    std::lock_guard lock(mu_);
                    lines_.push_back(line);
                }
                closeSock(c);
            }
            closeSock(listener);
        });
    }
    ~LegacyListener() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

// The call state `n` reports right now.
std::string stateNow(LabNode& n) {
    const size_t mark = n.eventCount();
    n.send({{"cmd", "callstate"}});
    auto e = n.waitForEvent("call", 5s, mark);
    return e ? e->get("state") : "?";
}

}  // namespace

TEST(LabCallLateEnding, TheLastCallsHangupRepeatsLeaveTheNextCallRinging) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A", callEnv(30000, 5000)), b(lab, 1, "B", callEnv(30000, 5000));
    ASSERT_TRUE(allOnline({&a, &b}));
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitCallState(b, 2));
    // A cancels and rings again at once: its hang-up goes twice more after
    // the new invite.
    const size_t markB = b.eventCount();
    a.send({{"cmd", "hangup"}});
    ASSERT_TRUE(waitToast(b, "通话已结束", markB));
    a.send({{"cmd", "call"}, {"conv", b.cid()}, {"video", "0"}});
    ASSERT_TRUE(waitCallState(b, 2, markB));
    const size_t ringing = b.eventCount();
    EXPECT_FALSE(waitToast(b, "通话已结束", ringing, 1500ms));  // the repeats came and went
    EXPECT_EQ(stateNow(b), "2");
    // The second call's own hang-up still ends it.
    a.send({{"cmd", "hangup"}});
    EXPECT_TRUE(waitToast(b, "通话已结束", ringing));
}

TEST(LabCallLateEnding, ACopyWithoutCallIdsGetsTheOriginalBytesAndItsLateEndingIsIgnored) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode b(lab, 1, "B", callEnv(30000, 5000));
    LegacyListener legacy(lab, 0);
    const std::string cid = "0123456789abcdef01234567";
    ASSERT_TRUE(sendRawCallSignal(lab, 0, b.ip(), b.port(), "invite", cid));
    ASSERT_TRUE(waitCallState(b, 2));
    size_t mark = b.eventCount();
    ASSERT_TRUE(sendRawCallSignal(lab, 0, b.ip(), b.port(), "hangup", cid));
    ASSERT_TRUE(waitToast(b, "通话已结束", mark));
    // The next call from it, and a hang-up right behind: the first call's repeat.
    mark = b.eventCount();
    ASSERT_TRUE(sendRawCallSignal(lab, 0, b.ip(), b.port(), "invite", cid));
    ASSERT_TRUE(waitCallState(b, 2, mark));
    ASSERT_TRUE(sendRawCallSignal(lab, 0, b.ip(), b.port(), "hangup", cid));
    EXPECT_EQ(stateNow(b), "2");
    // B refuses: the copy gets the header it always got, without a call id.
    b.send({{"cmd", "reject"}});
    ASSERT_TRUE(waitToast(b, "已拒绝通话", mark));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (legacy.lines().size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    const std::vector<std::string> lines = legacy.lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string want =
        R"({"type":"call","action":"reject","cid":")" + b.cid() +
        R"(","name":"B","audioPort":"38767","video":"0","videoPort":"38768","port":")" +
        std::to_string(b.port()) + R"("})";
    for (const std::string& l : lines) EXPECT_EQ(l, want);
}
