/*
 * Checks scaling, decoding, JPEG encoding and drawing helpers on pictures the tests make
 * themselves. Most file tests paint a QImage, save it in a temporary folder and load it through
 * the function under test, then compare sizes and a few chosen pixels. Failure is reported by
 * value: a null bitmap, an invalid size, an empty string or false. Several tests change or delete
 * the source after the call, to prove that the result does not depend on it.
 */
#include "platform/image.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "core/files.h"
#include "tests/core/temp_home.h"

namespace {

// The format serves both as the file's extension and as the encoder name given to Qt. The size is
// in the file name, so pictures of different sizes in one folder do not replace each other.
std::string savePicture(const std::string& dir, int w, int h, const char* format = "PNG") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 40));
    const std::string path = dir + "/" + std::to_string(w) + "x" + std::to_string(h) + "." + format;
    EXPECT_TRUE(img.save(QString::fromStdString(path), format));
    return path;
}

// A picture that already fits keeps its size, so 640x480 is not enlarged to 800. Otherwise the
// larger side becomes the limit and the other follows in proportion: 999x333 at 256 gives 333 *
// 256 / 999 = 85.3, so 85. For 3000x2 the short side would be 0.17, and it is raised to 1 because
// a side of zero would make an empty picture.
TEST(FitWithin, LargerSideAtMostTheLimitAndNeverZero) {
    struct {
        QSize in;
        int maxSide;
        QSize out;
    } cases[] = {{{1600, 400}, 800, {800, 200}},     {{400, 1600}, 800, {200, 800}},
                 {{640, 480}, 800, {640, 480}},      {{800, 800}, 800, {800, 800}},
                 {{3000, 2}, 256, {256, 1}},         {{1000, 3}, 256, {256, 1}},
                 {{1023, 1000}, 1024, {1023, 1000}}, {{999, 333}, 256, {256, 85}}};
    for (const auto& c : cases)
        EXPECT_EQ(fitWithin(c.in, c.maxSide), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(LoadBitmapCopy, ScalesIntoAnIndependentArgbCopy) {
    TempHome dir;
    const std::string wide = savePicture(dir.path(), 1600, 400);
    Bitmap copy = loadBitmapCopy(wide, 800);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.size(), QSize(800, 200));
    EXPECT_TRUE(copy.hasAlphaChannel());
    EXPECT_EQ(QColor(copy.pixel(400, 100)).red(), 200);
    ASSERT_EQ(::unlink(wide.c_str()), 0);  // the file is not held
    EXPECT_EQ(copy.size(), QSize(800, 200));

    EXPECT_EQ(loadBitmapCopy(savePicture(dir.path(), 300, 200), 800).size(), QSize(300, 200));
    // The height would be 3 * 256 / 2000 = 0.38, so this needs the minimum of one pixel in the
    // real scaling too.
    EXPECT_EQ(loadBitmapCopy(savePicture(dir.path(), 2000, 3), 256).size(), QSize(256, 1));
}

TEST(LoadBitmapCopy, StrongReductionAveragesThePixels) {
    TempHome dir;
    QImage stripes(800, 40, QImage::Format_RGB32);
    // The columns run white, black, black, white and repeat. Reducing 800 to 100 maps columns 0 to
    // 7 onto one pixel whose centre lies between columns 3 and 4, both white.
    for (int x = 0; x < 800; ++x)
        for (int y = 0; y < 40; ++y)
            stripes.setPixel(x, y, (x + 1) % 4 < 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // Each group of 8 source columns is half white; a plain bilinear sample
    // would land on two white ones.
    const std::string path = dir.path() + "/stripes.png";
    ASSERT_TRUE(stripes.save(QString::fromStdString(path)));
    Bitmap small = loadBitmapCopy(path, 100);
    ASSERT_EQ(small.size(), QSize(100, 5));
    // The average of half white and half black is about 128, while sampling only the centre would
    // give 255. The tolerance of 20 leaves room for the filter's own weighting.
    for (int x : {3, 50, 96}) EXPECT_NEAR(qGray(small.pixel(x, 2)), 128, 20) << x;
}

TEST(Decode, NoImageForMissingEmptyOrBrokenInput) {
    TempHome dir;
    EXPECT_TRUE(loadBitmapCopy(dir.path() + "/missing.jpg", 256).isNull());
    ASSERT_TRUE(writeFileAtomic(dir.path() + "/empty.jpg", ""));
    EXPECT_TRUE(loadBitmapCopy(dir.path() + "/empty.jpg", 256).isNull());
    ASSERT_TRUE(writeFileAtomic(dir.path() + "/text.jpg", "this is not a picture"));
    EXPECT_TRUE(decodeImageFile(dir.path() + "/text.jpg").isNull());
    EXPECT_TRUE(decodeImageBytes("").isNull());
    // These bytes begin like a JPEG, so recognising the format is not enough and the decoder
    // itself must fail. The length of 20 takes in the literal's closing zero byte.
    EXPECT_TRUE(decodeImageBytes(std::string("\xFF\xD8\xFF\xE0 truncated jpeg", 20)).isNull());
}

TEST(Jpeg, MemoryAndFileDecodeBack) {
    TempHome dir;
    Bitmap img = newBitmap(64, 48);
    img.fill(QColor(10, 120, 250));
    const std::string bytes = jpegToMemory(img);
    ASSERT_GT(bytes.size(), 2u);
    // A JPEG stream opens with these two bytes.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    Bitmap back = decodeImageBytes(bytes);
    ASSERT_EQ(back.size(), QSize(64, 48));
    // JPEG is lossy, so the colour is compared with a margin.
    EXPECT_NEAR(QColor(back.pixel(32, 24)).blue(), 250, 8);
    // A lower quality makes a smaller file of the same picture content.
    Bitmap noisy = newBitmap(128, 128);
    // Detail that changes from pixel to pixel gives the encoder something to discard; a flat
    // colour would compress to much the same size at either quality.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) noisy.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) & 255));
    EXPECT_LT(jpegToMemory(noisy, 10).size(), jpegToMemory(noisy, 75).size());
    EXPECT_EQ(jpegToMemory(Bitmap()), "");

    const std::string path = dir.path() + "/a.jpg";
    ASSERT_TRUE(saveJpegFile(img, path));
    EXPECT_EQ(decodeImageFile(path).size(), QSize(64, 48));
    EXPECT_FALSE(saveJpegFile(Bitmap(), dir.path() + "/null.jpg"));
}

TEST(ImageFileSize, FromTheHeader) {
    TempHome dir;
    // Width and height differ in both pictures, so swapped values would be noticed.
    EXPECT_EQ(imageFileSize(savePicture(dir.path(), 321, 123, "JPEG")), QSize(321, 123));
    EXPECT_EQ(imageFileSize(savePicture(dir.path(), 5, 7, "PNG")), QSize(5, 7));
    EXPECT_FALSE(imageFileSize(dir.path() + "/missing.png").isValid());
}

TEST(BitmapFromPixels, ReadsBgrxRowsAndCopiesThem) {
    // Two pixels per row, stride 12: one padding pixel at the end of each row.
    std::vector<unsigned char> px = {
        255, 0, 0,   7, 0,  255, 0,  7, 9, 9, 9, 9,  // blue, green, padding
        0,   0, 255, 7, 10, 20,  30, 7, 9, 9, 9, 9,  // red, (30,20,10)
    };
    // The second row starts at byte 12, not at 2 * 4 = 8. A reader that ignored the stride would
    // take the padding for pixel (0, 1).
    Bitmap b = bitmapFromPixels(2, 2, 12, px.data());
    std::fill(px.begin(), px.end(), 0);  // the bitmap owns its pixels
    ASSERT_EQ(b.size(), QSize(2, 2));
    EXPECT_EQ(b.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(b.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(b.pixel(0, 1), qRgb(255, 0, 0));
    // The bytes 10, 20, 30 are blue, green, red, hence the reversed order here. The fourth byte is
    // 7 and must not end up as the alpha.
    EXPECT_EQ(b.pixel(1, 1), qRgb(30, 20, 10));  // X ignored: opaque
}

TEST(CloneBitmap, IndependentOfTheSource) {
    Bitmap src = newBitmap(4, 4);
    src.fill(Qt::red);
    Bitmap copy = cloneBitmap(src);
    src.fill(Qt::blue);
    EXPECT_EQ(QColor(copy.pixel(1, 1)), QColor(Qt::red));
    EXPECT_TRUE(copy.hasAlphaChannel());
}

TEST(RoundedRect, ClipKeepsCornersOut) {
    Bitmap canvas = newBitmap(100, 60);
    QPainter p(&canvas);
    p.setClipPath(roundedRectPath(QRectF(0, 0, 100, 60), 20));
    p.fillRect(canvas.rect(), Qt::black);
    // Painting has to end before the pixels are read back.
    p.end();
    // The centre of this pixel is (1.5, 1.5) and the arc's is (20, 20), about 26 apart, which is
    // more than the radius of 20. The alpha of 0 also relies on a new bitmap starting out
    // transparent.
    EXPECT_EQ(qAlpha(canvas.pixel(1, 1)), 0);    // outside the top-left arc
    EXPECT_EQ(qAlpha(canvas.pixel(98, 58)), 0);  // outside the bottom-right arc
    EXPECT_EQ(qAlpha(canvas.pixel(50, 30)), 255);
    EXPECT_EQ(qAlpha(canvas.pixel(50, 1)), 255);  // straight top edge
    EXPECT_EQ(qAlpha(canvas.pixel(1, 30)), 255);  // straight left edge
    const QRectF bounds = roundedRectPath(QRectF(10, 20, 100, 60), 8).boundingRect();
    EXPECT_EQ(bounds, QRectF(10, 20, 100, 60));
}

TEST(BitmapOnWhite, TransparentBecomesWhite) {
    Bitmap half = newBitmap(2, 1);
    // Only the right pixel is set; the left one keeps the transparent start value of a new bitmap.
    half.setPixel(1, 0, qRgba(0, 0, 0, 255));
    Bitmap out = bitmapOnWhite(half);
    EXPECT_FALSE(out.hasAlphaChannel());
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(1, 0), qRgb(0, 0, 0));
}

}  // namespace
