#include "platform/image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <climits>

#include "platform/write_stop.h"

namespace {

Bitmap validOrNull(QImage img) {
    return img.width() > 0 && img.height() > 0 ? img : QImage();
}

Bitmap scaledCopy(const Bitmap& src, int maxSide) {
    QSize target = fitWithin(src.size(), maxSide);
    Bitmap out = newBitmap(target.width(), target.height());
    drawImageSmooth(out, src, QRectF(0, 0, target.width(), target.height()));
    return out;
}

// The decoder's reduced output for `size`: divided by the largest of 2, 4
// or 8 that keeps the larger side at least `side` (rounded up, as a JPEG
// decoder rounds), so no second resampling happens before ours.
QSize reducedDecodeSize(QSize size, int side) {
    int d = 1;
    while (d < 8 && std::max(size.width(), size.height()) / (d * 2) >= side) d *= 2;
    return {(size.width() + d - 1) / d, (size.height() + d - 1) / d};
}

}  // namespace

Bitmap decodeImageFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decodeImageBytes(file.readAll().toStdString());
}

Bitmap decodeImageBytes(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return {};
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return validOrNull(std::move(img));
}

QSize imageFileSize(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    QSize s = reader.size();
    return s.width() > 0 && s.height() > 0 ? s : QSize();
}

QSize fitWithin(QSize size, int maxSide) {
    if (size.width() <= maxSide && size.height() <= maxSide) return size;
    double f = std::min(static_cast<double>(maxSide) / size.width(),
                        static_cast<double>(maxSide) / size.height());
    return {std::max(1, static_cast<int>(size.width() * f)),
            std::max(1, static_cast<int>(size.height() * f))};
}

Bitmap loadBitmapCopy(const std::string& path, int maxSide) {
    QImageReader reader(QString::fromStdString(path));
    Bitmap src = validOrNull(reader.read());
    return src.isNull() ? Bitmap() : scaledCopy(src, maxSide);
}

Bitmap loadBitmapWithin(const std::string& path, int maxSide, const DecodeLimits& limits) {
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() <= 0 || size.width() > limits.maxSide ||
        size.height() > limits.maxSide || int64_t{size.width()} * size.height() > limits.maxPixels)
        return {};
    // Only JPEG decodes at a reduced scale (other readers that take a scaled
    // size decode whole first), and not every reader keeps to its allocation
    // limit: the size it decodes to is checked here, at four bytes a pixel.
    const bool reduced = reader.format() == "jpeg";
    const QSize decoded = reduced ? reducedDecodeSize(size, maxSide) : size;
    if (int64_t{decoded.width()} * decoded.height() * 4 > int64_t{limits.maxDecodeMBytes} << 20)
        return {};
    reader.setAllocationLimit(limits.maxDecodeMBytes);
    if (reduced) reader.setScaledSize(decoded);
    Bitmap src = validOrNull(reader.read());
    return src.isNull() ? Bitmap() : scaledCopy(src, maxSide);
}

Bitmap newBitmap(int width, int height) {
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

Bitmap bitmapFromPixels(int width, int height, int stride, const unsigned char* bgrx) {
    // Format_RGB32 is 0xffRRGGBB in memory order B,G,R,X on little endian.
    QImage view(bgrx, width, height, stride, QImage::Format_RGB32);
    return view.copy();
}

Bitmap cloneBitmap(const Bitmap& src) {
    return src.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy();
}

QPainterPath roundedRectPath(const QRectF& r, double radius) {
    QPainterPath p;
    const double d = radius * 2;
    p.arcMoveTo(r.left(), r.top(), d, d, 180);
    p.arcTo(r.left(), r.top(), d, d, 180, -90);
    p.arcTo(r.right() - d, r.top(), d, d, 90, -90);
    p.arcTo(r.right() - d, r.bottom() - d, d, d, 0, -90);
    p.arcTo(r.left(), r.bottom() - d, d, d, 270, -90);
    p.closeSubpath();
    return p;
}

void drawImageSmooth(Bitmap& dst, const Bitmap& src, const QRectF& target) {
    QPainter painter(&dst);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // A painter samples bilinearly, which turns a strong reduction (a photo
    // into a thumbnail) into noise; the image's own smooth scaling averages
    // every source pixel instead.
    const QSize size = target.size().toSize();
    if (size.width() > 0 && size.height() > 0 &&
        (size.width() < src.width() || size.height() < src.height()))
        painter.drawImage(target,
                          src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        painter.drawImage(target, src);
}

bool saveJpegFile(const Bitmap& bmp, const std::string& path) {
    FileWriteScope scope;
    if (bmp.isNull() || !scope.allowed()) return false;
    return bmp.save(QString::fromStdString(path), "JPEG");
}

std::string jpegToMemory(const Bitmap& bmp, int quality) {
    if (bmp.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!bmp.save(&buffer, "JPEG", quality)) return {};
    return bytes.toStdString();
}

Bitmap bitmapOnWhite(const Bitmap& bmp) {
    QImage out(bmp.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, bmp);
    return out;
}
