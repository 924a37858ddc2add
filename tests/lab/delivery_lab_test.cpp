// Outgoing delivery seen from the sender: failures counted per job, cancel,
// dead recipients beside live ones, and the order each recipient sees.
#include <gtest/gtest.h>

#include <atomic>

#include "core/files.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

size_t countToasts(const LabNode& n, const std::string& text) {
    size_t count = 0;
    for (const Event& e : n.events()) count += e.view("event") == "toast" && e.view("text") == text;
    return count;
}

}  // namespace

TEST(LabDelivery, TwoOfFiveOfflineGiveOneToastWithTwo) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    using enum FakeMode;
    FakePeers fakes(lab, 1, a.ip(), {Stalling, Absent, Stalling, Absent, Stalling});
    ASSERT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 5; }, 5s));
    a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "to five"}});
    const std::string failed = "有 2 位用户发送失败（可能已离线）";
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) { return e.view("event") == "toast" && e.view("text") == failed; },
        10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countToasts(a, failed), 1u);
}

TEST(LabDelivery, CancelEndsEveryRowAndToastsOncePerJob) {
    LAB_REQUIRED();
    Lab lab(2);
    LabNode a(lab, 0, "A");
    FakePeers fakes(lab, 1, a.ip(), {FakeMode::Stalling});
    ASSERT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "users" && e.getInt("count") == 1; }, 5s));
    const std::string path = a.root() + "/big.bin";
    ASSERT_TRUE(writeFileAtomic(path, std::string(32 << 20, 'b')));
    for (int i = 0; i < 2; ++i)
        a.send({{"cmd", "sendfile"}, {"conv", FakePeers::cid(0)}, {"path", path}, {"photo", "0"}});
    std::vector<std::string> keys;
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "progress" && e.view("active") == "1" &&
                std::find(keys.begin(), keys.end(), e.get("key")) == keys.end())
                keys.push_back(e.get("key"));
            return keys.size() == 2;
        },
        5s));
    a.send({{"cmd", "cancel"}});
    for (const std::string& key : keys)
        EXPECT_TRUE(a.waitFor(
            [&](const Event& e) {
                return e.view("event") == "progress" && e.view("key") == key &&
                       e.view("active") == "0";
            },
            5s))
            << key;
    ASSERT_TRUE(a.waitFor(
        [](const Event& e) { return e.view("event") == "toast" && e.view("text") == "已取消发送"; },
        5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(countToasts(a, "已取消发送"), 2u);
}

namespace {

bool usersCount(const Event& e, int64_t n) {
    return e.view("event") == "users" && e.getInt("count") == n;
}

// The texts of the messages `n` received from index `from` on, once `count` are there.
std::vector<std::string> receivedTexts(LabNode& n, size_t count, size_t from) {
    std::vector<std::string> texts;
    n.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "message") texts.push_back(e.get("text"));
            return texts.size() == count;
        },
        60s, from);
    return texts;
}

struct DeadCase {
    const char* what;
    FakeMode mode;
    bool file;  // a file large enough to fill every socket buffer, or a text
};

class LabDeadRecipients : public ::testing::TestWithParam<DeadCase> {};

}  // namespace

// Twenty recipients that never answer, or take a file and never read it, hold
// only their own deliveries: the live one gets the message while they are
// still stuck (a stalled body holds its connection for a minute).
TEST_P(LabDeadRecipients, DoNotHoldBackTheLiveOne) {
    LAB_REQUIRED();
    const DeadCase c = GetParam();
    constexpr int kDead = 20;
    Lab lab(3);
    LabNode a(lab, 0, "A");
    LabNode b(lab, 2, "B");
    FakePeers fakes(lab, 1, a.ip(), std::vector<FakeMode>(kDead, c.mode));
    ASSERT_TRUE(a.waitFor([](const Event& e) { return usersCount(e, kDead + 1); }, 10s));
    const size_t mark = b.eventCount();
    if (c.file) {
        const std::string path = a.root() + "/big.bin";
        ASSERT_TRUE(writeFileAtomic(path, std::string(32 << 20, 'f')));
        a.send({{"cmd", "sendfile"}, {"conv", "public"}, {"path", path}, {"photo", "0"}});
    } else {
        a.send({{"cmd", "send"}, {"conv", "public"}, {"text", "to the living"}});
    }
    auto got = b.waitFor([](const Event& e) { return e.view("event") == "message"; }, 30s, mark);
    ASSERT_TRUE(got) << c.what;
    if (c.file) {
        EXPECT_EQ(got->getInt("fileSize"), 32 << 20);
        return;  // the stalled bodies would take a minute to fail
    }
    const std::string failed = "有 " + std::to_string(kDead) + " 位用户发送失败（可能已离线）";
    EXPECT_TRUE(a.waitFor(
        [&](const Event& e) { return e.view("event") == "toast" && e.view("text") == failed; },
        30s))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LabDeadRecipients,
    ::testing::Values(DeadCase{"full backlog, text", FakeMode::Full, false},
                      DeadCase{"never reads, file", FakeMode::Stalling, true}),
    [](const auto& info) { return info.param.file ? "StalledFile" : "FullBacklogText"; });

// Texts sent close together, and a forwarded selection, arrive in the order
// they were sent.
TEST(LabDelivery, EachRecipientSeesTheSendersOrder) {
    LAB_REQUIRED();
    constexpr int kBurst = 1000, kForward = 20;
    Lab lab(2);
    LabNode a(lab, 0, "A"), b(lab, 1, "B");
    ASSERT_TRUE(a.waitFor([](const Event& e) { return usersCount(e, 1); }, 10s));
    size_t mark = b.eventCount();
    std::vector<std::string> sent;
    for (int i = 0; i < kBurst; ++i) {
        sent.push_back("burst " + std::to_string(i));
        a.send({{"cmd", "send"}, {"conv", b.cid()}, {"text", sent.back()}});
    }
    EXPECT_EQ(receivedTexts(b, kBurst, mark), sent);

    // Twenty of the burst, selected in A's conversation with B, go to the public square.
    std::vector<std::string> mids;
    ASSERT_TRUE(a.waitFor(
        [&](const Event& e) {
            if (e.view("event") == "sent") mids.push_back(e.get("mid"));
            return mids.size() == kBurst;
        },
        30s));
    std::vector<std::string> picked;
    for (int i = 0; i < kForward; ++i) {
        const int k = i * (kBurst / kForward);
        a.send({{"cmd", "select"}, {"mid", mids[k]}});
        picked.push_back(sent[k]);
    }
    mark = b.eventCount();
    a.send({{"cmd", "forward"}, {"conv", "public"}});
    EXPECT_EQ(receivedTexts(b, kForward, mark), picked);
}
