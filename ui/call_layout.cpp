/*
 * Computes rectangles from sizes and flags alone, without touching a widget or the call state.
 * Voice buttons sit at fixed places, while video buttons are set out from the middle of the bottom
 * edge and so follow the window's size. The bar left free by callPictureArea is what the video
 * buttons stand in: they start sc(58) above the bottom edge and the bar is sc(70) high.
 */
#include "ui/call_layout.h"

#include <algorithm>

#include "media/call_view.h"
#include "ui/theme.h"

QSize callWindowSize(bool video) {
    // The client area of a framed window of 780 x 580 (video) or 340 x 240.
    return video ? QSize(sc(764), sc(541)) : QSize(sc(324), sc(201));
}

namespace {

QRect voicePlace(CallControl id) {
    switch (id) {
        case CallControl::Accept:
            return QRect(sc(40), sc(140), sc(96), sc(42));
        case CallControl::Reject:
            return QRect(sc(196), sc(140), sc(96), sc(42));
        case CallControl::Mute:
            return QRect(sc(24), sc(140), sc(88), sc(42));
        case CallControl::Hangup:
            return QRect(sc(124), sc(140), sc(88), sc(42));
        // A voice call has no place for the camera controls, so they get an empty rectangle.
        default:
            return {};
    }
}

// Offsets are chosen to keep gaps of 12 units. With two cameras the row runs from the middle as
// -242 to -142, -130 to -14, -2 to 128 and 140 to 240; with one it is -170 to -70, -58 to 58 and
// 70 to 170. Changing one width means moving its neighbours.
QRect videoPlace(CallControl id, bool two, int W, int H) {
    const int mid = W / 2, y = H - sc(58), h = sc(42);
    switch (id) {
        case CallControl::Mute:
            return QRect(mid - sc(two ? 242 : 170), y, sc(100), h);
        case CallControl::Camera:
            return QRect(mid - sc(two ? 130 : 58), y, sc(116), h);
        case CallControl::SwitchCamera:
            return QRect(mid - sc(2), y, sc(130), h);
        case CallControl::Hangup:
            return QRect(mid + sc(two ? 140 : 70), y, sc(100), h);
        case CallControl::Accept:
            return QRect(mid - sc(160), y, sc(140), h);
        case CallControl::Reject:
            return QRect(mid + sc(20), y, sc(140), h);
        default:
            return {};
    }
}

}  // namespace

std::vector<CallButtonPlace> callButtonPlaces(const std::vector<CallControl>& shown, bool video,
                                              int cameras, int W, int H) {
    std::vector<CallButtonPlace> out;
    for (CallControl id : shown)
        out.push_back({id, video ? videoPlace(id, cameras >= 2, W, H) : voicePlace(id)});
    return out;
}

// A window lower than the bar gives a height of 0, not a negative one.
QRect callPictureArea(int W, int H) { return QRect(0, 0, W, std::max(0, H - sc(70))); }

QRectF coverRect(QSize frame, const QRect& area) {
    // A frame without a size would divide by zero below.
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    // A 640 by 480 frame in an area of 764 by 471 has ratios 1.19 and 0.98. The larger makes it
    // 764 by 573, and it starts 51 above the area, so the overhang is split evenly.
    const double s = std::max(double(area.width()) / frame.width(),
                              double(area.height()) / frame.height());
    const double w = frame.width() * s, h = frame.height() * s;
    return QRectF(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

QRect callPreviewRect(int W) { return QRect(W - sc(190) - sc(12), sc(12), sc(190), sc(143)); }
