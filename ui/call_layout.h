// Geometry of the call window, apart from the widget so tests can check it.
// Sizes are scaled with sc(); W and H are the client size.
#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>
#include <vector>

#include "media/call_controls.h"

struct CallButtonPlace {
    CallControl id;
    QRect rect;
};

// The client size a new call window gets.
QSize callWindowSize(bool video);
// Every shown button (from visibleCallButtons) and where it goes.
std::vector<CallButtonPlace> callButtonPlaces(const std::vector<CallControl>& shown, bool video,
                                              int cameras, int W, int H);
// The picture area of a video call: the client minus the bottom bar.
QRect callPictureArea(int W, int H);
// A frame scaled to cover `area` (the larger of the two ratios), centred on it.
QRectF coverRect(QSize frame, const QRect& area);
QRect callPreviewRect(int W);
