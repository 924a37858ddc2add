// The call's playback queue on a clock of the test's own: a backlog that
// stands is cut back, bursts that drain on their own lose nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/call_playback_queue.h"

namespace {

struct Queue {
    int64_t now = 0;
    PlaybackQueue q{[this] { return now; }};
    int next = 0;  // number of the next block pushed

    void push(int n = 1) {
        for (int i = 0; i < n; ++i, ++next) {
            const std::string b = std::to_string(next);
            q.push(b.data(), b.size());
        }
    }
    int pop() {
        std::string b;
        return q.pop(b) ? std::stoi(b) : -1;
    }
};

}  // namespace

TEST(PlaybackQueue, AStandingBacklogIsCutToTheBlocksKept) {
    Queue t;
    t.push(6);  // piled up while the speaker stalled
    std::vector<int> played;
    for (int i = 0; i < 40; ++i) {  // then one in, one out every 20 ms
        t.now += 20;
        t.push();
        played.push_back(t.pop());
    }
    // The oldest blocks went once the backlog had stood for the whole window,
    // and only as many as leave kPlaybackKeep waiting.
    const int cut = 6 - static_cast<int>(kPlaybackKeep);
    const size_t before = kPlaybackTrimMs / 20;
    for (size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ(played[i], static_cast<int>(i) + (i > before ? cut : 0)) << i;
    EXPECT_EQ(t.next - 1 - played.back(), static_cast<int>(kPlaybackKeep));
}

TEST(PlaybackQueue, BurstsThatDrainLoseNothing) {
    Queue t;
    std::vector<int> played;
    for (int burst = 0; burst < 20; ++burst) {  // five blocks at once every 100 ms
        t.push(5);
        for (int i = 0; i < 5; ++i, t.now += 20) played.push_back(t.pop());
    }
    ASSERT_EQ(played.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(played[static_cast<size_t>(i)], i);
}

TEST(PlaybackQueue, AClosedQueueHandsOutNothing) {
    Queue t;
    t.push(2);
    t.q.close();
    EXPECT_EQ(t.pop(), -1);
}
