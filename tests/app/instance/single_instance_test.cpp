#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/app/instance/peer_process.h"
#include "tests/core/temp_home.h"

namespace {

using namespace std::chrono_literals;

// Generous: the sanitizer builds start slowly on a busy machine.
constexpr auto kStartup = 30s;

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = privateNetworkUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "parlora-peer broadcasts, so it only runs here isolated: " << why;
    }
    // The first copy, running and ready.
    std::unique_ptr<PeerProcess> startFirst() {
        auto first =
            std::make_unique<PeerProcess>(home.path(), std::vector<std::string>{"--name", "甲"});
        auto ready = first->waitForEvent("ready", kStartup);
        EXPECT_TRUE(ready.has_value());
        if (ready) dataDir = ready->get("data");
        return first;
    }
    TempHome home;
    std::string dataDir;
};

TEST_F(SingleInstance, SecondCopyBringsTheFirstForwardAndExitsZero) {
    auto first = startFirst();
    PeerProcess second(home.path(), {});
    EXPECT_EQ(second.waitExit(kStartup), 0);
    EXPECT_EQ(second.readLine(0ms), std::nullopt);  // it never got as far as "ready"
    EXPECT_TRUE(first->waitForEvent("activate", kStartup).has_value());
    first->send(R"({"cmd":"quit"})");
    EXPECT_EQ(first->waitExit(kStartup), 0);
}

TEST_F(SingleInstance, RestartWaitsForTheFirstToEndAndThenRuns) {
    auto first = startFirst();
    PeerProcess second(home.path(), {"--restart"});
    std::this_thread::sleep_for(1s);  // well inside its five seconds of waiting
    EXPECT_EQ(second.waitExit(0ms), std::nullopt);
    EXPECT_EQ(second.readLine(0ms), std::nullopt);

    first->send(R"({"cmd":"quit"})");
    EXPECT_EQ(first->waitExit(kStartup), 0);
    auto ready = second.waitForEvent("ready", kStartup);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->get("data"), dataDir);
    EXPECT_EQ(ready->get("name"), "甲");
    second.send(R"({"cmd":"quit"})");
    EXPECT_EQ(second.waitExit(kStartup), 0);
}

TEST_F(SingleInstance, RestartGivesUpAfterItsWaitWhileTheFirstStillRuns) {
    auto first = startFirst();
    PeerProcess second(home.path(), {"--restart"});
    EXPECT_EQ(second.waitExit(kStartup), 0);
    EXPECT_TRUE(first->waitForEvent("activate", kStartup).has_value());
    first->send(R"({"cmd":"quit"})");
    EXPECT_EQ(first->waitExit(kStartup), 0);
}

// Two sessions of one user (a desktop and an ssh login, say) have different
// runtime folders but share the data folder: still one copy.
TEST_F(SingleInstance, OneCopyPerDataFolderWhateverTheSession) {
    auto first = startFirst();
    PeerProcess second(home.path(), {}, "other-session");
    EXPECT_EQ(second.waitExit(kStartup), 0);
    EXPECT_TRUE(first->waitForEvent("activate", kStartup).has_value());
    first->send(R"({"cmd":"quit"})");
    EXPECT_EQ(first->waitExit(kStartup), 0);
}

// A data reset empties the data folder and starts the new copy with
// --restart, which must still find the old copy's lock.
TEST_F(SingleInstance, TheLockOutlivesAnEmptiedDataFolder) {
    auto first = startFirst();
    std::filesystem::remove_all(dataDir);
    PeerProcess second(home.path(), {});
    EXPECT_EQ(second.waitExit(kStartup), 0);
    first->send(R"({"cmd":"quit"})");
    EXPECT_EQ(first->waitExit(kStartup), 0);
}

TEST_F(SingleInstance, AKilledCopyLeavesNoLockBehind) {
    startFirst().reset();  // killed without a chance to clean up
    PeerProcess next(home.path(), {});
    ASSERT_TRUE(next.waitForEvent("ready", kStartup).has_value());
    next.closeInput();  // end of input quits too
    EXPECT_EQ(next.waitExit(kStartup), 0);
}

}  // namespace
