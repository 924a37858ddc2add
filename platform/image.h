// Raster operations every picture goes through. A Bitmap is a QImage: cheap
// to copy (shared until written), null when there is no picture.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <string>

using Bitmap = QImage;

// Null when the bytes are not a picture or it has no width.
Bitmap decodeImageFile(const std::string& path);
Bitmap decodeImageBytes(const std::string& bytes);
// Width and height from the file header alone, without decoding the pixels;
// an invalid size when it is not a readable picture.
QSize imageFileSize(const std::string& path);
// Decoded and scaled so the larger side is at most maxSide (an image within
// the limit keeps its size), as an independent ARGB copy; the file is closed.
// The decoder reads the file itself, only as far as the picture goes, so
// bytes padded behind a picture are never read into memory.
Bitmap loadBitmapCopy(const std::string& path, int maxSide);
// How large a picture from outside may be before it is decoded at all.
struct DecodeLimits {
    int maxSide;          // either side, as the header gives it
    int64_t maxPixels;    // width x height, as the header gives it
    int maxDecodeMBytes;  // what the decoder may allocate for the pixels
};
// As loadBitmapCopy, but null unless the header gives a size within `limits`,
// read before any pixel is decoded. A JPEG is decoded at the strongest
// power-of-two reduction that still covers maxSide, so a large one costs
// little memory; other formats are decoded whole, so maxDecodeMBytes holds
// them to fewer pixels.
Bitmap loadBitmapWithin(const std::string& path, int maxSide, const DecodeLimits& limits);
// The size loadBitmapCopy would give for a picture of `size`.
QSize fitWithin(QSize size, int maxSide);
Bitmap newBitmap(int width, int height);  // transparent ARGB
// A copy of BGRX rows (X ignored), independent of the source memory.
Bitmap bitmapFromPixels(int width, int height, int stride, const unsigned char* bgrx);
Bitmap cloneBitmap(const Bitmap& src);
// Four corner arcs of diameter 2r, for filling or clipping.
QPainterPath roundedRectPath(const QRectF& rect, double radius);
// Draws src into dst (stretched) with high-quality smoothing.
void drawImageSmooth(Bitmap& dst, const Bitmap& src, const QRectF& target);
bool saveJpegFile(const Bitmap& bmp, const std::string& path);
// JPEG bytes at quality 75; empty on failure.
std::string jpegToMemory(const Bitmap& bmp, int quality = 75);
// The picture composed on white, opaque, for the clipboard.
Bitmap bitmapOnWhite(const Bitmap& bmp);
