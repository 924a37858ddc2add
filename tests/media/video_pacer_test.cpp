// Which camera frames a stream sends, on a clock of the test's own: never two
// within 80 ms, and the newest waiting frame goes the moment 80 ms are up.
#include "media/video_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int64_t kGapUs = 80'000;
constexpr int64_t kIdleUs = 200'000;

struct Sent {
    int64_t atUs;
    int frame;  // which camera frame, counted from 0
    bool operator==(const Sent&) const = default;
};

// The camera worker's loop against a camera whose frames come at `arrivals`
// (microseconds): it waits for the next frame no longer than the pacer
// allows, then sends when the pacer says so.
std::vector<Sent> run(const std::vector<int64_t>& arrivals, int64_t endUs) {
    FramePacer pacer(kGapUs);
    std::vector<Sent> sent;
    size_t next = 0;
    int newest = -1;
    int64_t now = 0;
    while (now < endUs) {
        const int64_t wake = now + pacer.waitFor(now, kIdleUs);
        if (next < arrivals.size() && arrivals[next] <= wake) {
            now = arrivals[next];
            newest = static_cast<int>(next++);
            pacer.arrived();
        } else {
            now = wake;
        }
        if (pacer.takeDue(now)) sent.push_back({now, newest});
    }
    return sent;
}

std::vector<int64_t> everyUs(double intervalUs, int64_t endUs) {
    std::vector<int64_t> out;
    for (int i = 0; i * intervalUs < endUs; ++i) out.push_back(std::llround(i * intervalUs));
    return out;
}

}  // namespace

TEST(FramePacer, SendTimesForCameraRates) {
    const struct Case {
        const char* camera;
        double intervalUs;
        std::vector<Sent> firstSends;
    } cases[] = {
        // Every 80 ms a frame, the newest: frame 5 is passed over for frame 6,
        // which comes at 400 ms exactly.
        {"15 fps",
         1e6 / 15,
         {{0, 0}, {80'000, 1}, {160'000, 2}, {240'000, 3}, {320'000, 4}, {400'000, 6}}},
        {"12.5 fps", 80'000, {{0, 0}, {80'000, 1}, {160'000, 2}, {240'000, 3}}},
        {"25 fps", 40'000, {{0, 0}, {80'000, 2}, {160'000, 4}, {240'000, 6}}},
        {"30 fps", 1e6 / 30, {{0, 0}, {80'000, 2}, {160'000, 4}, {240'000, 7}, {320'000, 9}}},
        // Slower than the limit: each frame goes as it comes.
        {"10 fps", 100'000, {{0, 0}, {100'000, 1}, {200'000, 2}, {300'000, 3}}},
        {"5 fps", 200'000, {{0, 0}, {200'000, 1}, {400'000, 2}}},
    };
    for (const Case& c : cases) {
        const std::vector<Sent> sent = run(everyUs(c.intervalUs, 10'000'000), 10'000'000);
        ASSERT_GE(sent.size(), c.firstSends.size()) << c.camera;
        for (size_t i = 0; i < c.firstSends.size(); ++i) {
            EXPECT_EQ(sent[i].atUs, c.firstSends[i].atUs) << c.camera << " send " << i;
            EXPECT_EQ(sent[i].frame, c.firstSends[i].frame) << c.camera << " send " << i;
        }
        // Over 10 s: the camera's rate up to 12.5 fps, which the 15 fps
        // camera used to lose half of.
        const double expected = std::min(1e6 / c.intervalUs, 12.5) * 10;
        EXPECT_NEAR(static_cast<double>(sent.size()), expected, 1.0) << c.camera;
    }
}

// Cameras whose frames come unevenly: whatever the pattern, two sends are
// never under 80 ms apart, and none is later than its frame's arrival or
// the end of the gap, whichever comes last.
TEST(FramePacer, UnevenFramesNeverCloserThanTheGapNorLate) {
    const std::vector<std::vector<int64_t>> cameras = {
        {0, 79'999, 80'000, 80'001, 159'999, 300'000, 300'001, 379'000},
        {0, 1'000, 2'000, 3'000, 90'000, 91'000, 250'000},  // bursts
        {5'000, 70'000, 140'000, 141'000, 142'000, 400'000, 470'000, 550'000},
    };
    for (size_t c = 0; c < cameras.size(); ++c) {
        const auto& arrivals = cameras[c];
        const std::vector<Sent> sent = run(arrivals, 1'000'000);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].atUs, arrivals[0]) << c;
        for (size_t i = 1; i < sent.size(); ++i) {
            EXPECT_GE(sent[i].atUs - sent[i - 1].atUs, kGapUs) << c << " send " << i;
            EXPECT_GT(sent[i].frame, sent[i - 1].frame) << c << " send " << i;
            EXPECT_EQ(sent[i].atUs, std::max(arrivals[sent[i].frame], sent[i - 1].atUs + kGapUs))
                << c << " send " << i;
        }
        // The last frame is never left behind.
        EXPECT_EQ(sent.back().frame, static_cast<int>(arrivals.size()) - 1) << c;
    }
}

TEST(FramePacer, WaitsOnlyAsLongAsTheWaitingFrameAllows) {
    FramePacer p(kGapUs);
    EXPECT_EQ(p.waitFor(0, kIdleUs), kIdleUs);  // nothing waits
    p.arrived();
    EXPECT_EQ(p.waitFor(0, kIdleUs), 0);  // the first frame goes at once
    EXPECT_TRUE(p.takeDue(1'000));
    EXPECT_EQ(p.waitFor(2'000, kIdleUs), kIdleUs);
    p.arrived();
    EXPECT_EQ(p.waitFor(30'000, kIdleUs), 51'000);
    EXPECT_EQ(p.waitFor(30'000, 10'000), 10'000);  // never beyond the idle wait
    EXPECT_FALSE(p.takeDue(80'999));
    EXPECT_EQ(p.waitFor(80'999, kIdleUs), 1);
    EXPECT_EQ(p.waitFor(95'000, kIdleUs), 0);  // overdue
    EXPECT_TRUE(p.takeDue(95'000));
    EXPECT_FALSE(p.takeDue(500'000));  // sent once only
}

TEST(FramePacer, ADroppedFrameIsNotSentAndTheNextOneGoesAtOnce) {
    FramePacer p(kGapUs);
    p.arrived();
    EXPECT_TRUE(p.takeDue(0));
    p.arrived();
    p.drop();  // the camera was switched off
    EXPECT_FALSE(p.takeDue(100'000));
    EXPECT_EQ(p.waitFor(100'000, kIdleUs), kIdleUs);
    p.arrived();  // on again, long after the last frame sent
    EXPECT_TRUE(p.takeDue(300'000));
}
