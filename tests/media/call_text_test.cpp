// Call labels, durations, the limiter and which buttons a call shows.
#include <gtest/gtest.h>

#include "media/call_audio.h"
#include "media/call_texts.h"
#include "media/call_view.h"
#include "tests/media/call_state_print.h"

// Checks the small pure functions behind a call's display and sound: time texts, labels, the
// sample limiter and the choice of buttons. They take plain values and need no running call, so
// the tests are mostly tables of inputs and expected results. In the durations, part seconds are
// cut off, negative times read as zero, and hours appear from 3,600,000 ms on: 3,723,000 ms is
// 3600 + 120 + 3 seconds, or 1:02:03.
TEST(CallText, DurationsBelowAndAboveOneHour) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00"},          {999, "00:00"},        {65'000, "01:05"},
        {3'599'999, "59:59"},  {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},
        {36'000'000, "10:00:00"}, {-5, "00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatCallDuration(c.ms), c.text) << c.ms;
}

// Unlike formatCallDuration, this clock never carries minutes into hours: 61 minutes stay "61:00"
// instead of becoming "1:01:00".
TEST(CallText, WindowClockKeepsMinutesPastAnHour) {
    EXPECT_EQ(formatCallClock(65'000), "01:05");
    EXPECT_EQ(formatCallClock(61 * 60'000), "61:00");
}

TEST(CallText, Labels) {
    EXPECT_EQ(callLabel(true), "视频通话");
    EXPECT_EQ(callLabel(false), "语音通话");
}

// Tripling a full-scale sample would overflow 16 bits, so loud input has to be bent towards the
// limit. The lower bound is -32767, not -32768, which keeps the output range the same on both
// sides of zero.
TEST(CallAudioLimiter, KeepsSignAndStaysInsideFullScale) {
    EXPECT_EQ(softLimit(0), 0);
    const int16_t top = softLimit(32767), bottom = softLimit(-32768);
    EXPECT_GT(top, 32600);
    EXPECT_LE(top, 32767);
    EXPECT_LT(bottom, -32600);
    EXPECT_GE(bottom, -32767);
    // Quiet input comes out about three times louder; truncation, not rounding.
    EXPECT_NEAR(softLimit(100), 300, 1);
    EXPECT_NEAR(softLimit(-100), -300, 1);
    EXPECT_EQ(softLimit(1), 2);  // 2.9999... truncated
    EXPECT_EQ(softLimit(-1), -2);
}

// An incoming ring offers just the two answers, whatever the cameras. Camera needs a video call,
// and SwitchCamera also needs a second camera and a stream. Comparing vectors fixes the order of
// the buttons too.
TEST(CallButtons, ByStateVideoAndCameras) {
    using V = std::vector<CallControl>;
    struct Case {
        CallState state;
        bool video;
        int cameras;
        bool stream;
        V ids;
    } cases[] = {
        {CallState::RingingIn, false, 0, false, {CallControl::Accept, CallControl::Reject}},
        {CallState::RingingIn, true, 2, true, {CallControl::Accept, CallControl::Reject}},
        {CallState::CallingOut, false, 0, false, {CallControl::Hangup, CallControl::Mute}},
        {CallState::InCall, false, 2, false, {CallControl::Hangup, CallControl::Mute}},
        {CallState::InCall,
         true,
         1,
         true,
         {CallControl::Hangup, CallControl::Mute, CallControl::Camera}},
        {CallState::InCall,
         true,
         2,
         true,
         {CallControl::Hangup, CallControl::Mute, CallControl::Camera, CallControl::SwitchCamera}},
        {CallState::InCall,
         true,
         2,
         false,
         {CallControl::Hangup, CallControl::Mute,
          CallControl::Camera}},  // no stream: nothing to switch
        {CallState::CallingOut,
         true,
         2,
         true,
         {CallControl::Hangup, CallControl::Mute, CallControl::Camera, CallControl::SwitchCamera}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleCallButtons(c.state, c.video, c.cameras, c.stream), c.ids)
            << testing::PrintToString(c.state) << c.video << c.cameras << c.stream;
}
