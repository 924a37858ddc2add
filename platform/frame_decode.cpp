/*
 * Checks the size the image reader reports, decodes the picture, then checks the real size again
 * before converting it to ARGB.
 */
#include "platform/frame_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

Bitmap decodeFrameWithin(const std::string& bytes, int maxWidth, int maxHeight) {
    // Wraps the string's memory without copying it, so `bytes` must stay unchanged until the read
    // is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buf(&data);
    if (!buf.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buf);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.width() > maxWidth ||
        size.height() > maxHeight)
        return {};
    QImage img;
    if (!reader.read(&img) || img.width() <= 0 || img.width() > maxWidth ||
        img.height() > maxHeight)
        return {};
    return img.convertToFormat(QImage::Format_ARGB32);
}
