// Pictures whose header promises far more pixels than their bytes hold, as a
// hostile peer sends them: a tiny JPEG whose frame header claims another size.
#pragma once

#include <QImage>
#include <string>

#include "platform/image.h"

inline std::string jpegClaiming(int width, int height) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    std::string jpeg = jpegToMemory(img);
    // The baseline frame header: marker, length (2), precision (1), height, width.
    const size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > jpeg.size()) return {};
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}
