// Outgoing delivery seen from the sender: failures counted per job, cancel.
#include <gtest/gtest.h>

#include <atomic>

#include "core/files.h"
#include "platform/socket.h"
#include "tests/lab/lab.h"
#include "tests/lab/lab_wire.h"

using namespace std::chrono_literals;

namespace {

constexpr int kFakePortBase = 40001;

// Peers that exist only as hellos from host 1: those with `listening` set
// accept connections into the backlog and never read.
class FakePeers {
  public:
    FakePeers(const Lab& lab, const std::string& nodeIp, std::vector<bool> listening) {
        thread_ = lab.spawnInHost(1, [this, nodeIp, listening] {
            std::vector<int> socks;
            for (size_t i = 0; i < listening.size(); ++i)
                if (listening[i]) socks.push_back(listenTcp(kFakePortBase + static_cast<int>(i)));
            int udp = openUdp(0, nullptr);
            while (!stop_) {
                for (size_t i = 0; i < listening.size(); ++i)
                    sendFakeHello(udp, nodeIp, cid(i), "fake" + std::to_string(i),
                                  kFakePortBase + static_cast<int>(i));
                for (int k = 0; k < 10 && !stop_; ++k) std::this_thread::sleep_for(100ms);
            }
            for (int s : socks) closeSock(s);
            closeSock(udp);
        });
    }
    ~FakePeers() {
        stop_ = true;
        thread_.join();
    }
    static std::string cid(size_t i) { return "fa4e000000000000000000" + std::to_string(10 + i); }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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
    FakePeers fakes(lab, a.ip(), {true, false, true, false, true});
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
    FakePeers fakes(lab, a.ip(), {true});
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
