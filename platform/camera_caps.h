// What a camera is asked for, from the sizes and frame rates it offers: BGRx
// frames in the largest size within 1280 x 720, at a rate that suits the
// call's sending (at most one frame per 80 ms, the newest one waiting).
#pragma once

#include <string>
#include <vector>

inline constexpr int kCameraMaxWidth = 1280;
inline constexpr int kCameraMaxHeight = 720;

// Of the sizes a camera offers, the largest area within 1280 x 720 (the
// first of equals); 0 x 0 when none fits.
struct FrameSize {
    int width = 0, height = 0;
};
FrameSize pickCaptureSize(const std::vector<FrameSize>& offered);

// Frames per second as a fraction, as GStreamer states them.
struct FrameRate {
    int num = 0, den = 1;
};
inline bool operator==(FrameRate a, FrameRate b) {
    return 1LL * a.num * b.den == 1LL * b.num * a.den;
}
// One rate (min == max) or a range of them.
struct RateOffer {
    FrameRate min, max;
};

// 25 fps where offered: every 80 ms slot then has a fresh frame that is at
// most 40 ms old, without the camera delivering frames that are only thrown
// away. Else the lowest rate above 25, else the highest below; 15 fps when
// the camera names none.
FrameRate pickCaptureRate(const std::vector<RateOffer>& offered);

// The caps to ask a camera for that offers `offered` (GStreamer caps text):
// BGRx at the picked size (none when no size fits) and rate. The rates are
// those offered at that size in raw formats, or in any format when no raw
// one names a rate (the pipeline converts).
std::string captureCapsFor(const std::string& offered);
