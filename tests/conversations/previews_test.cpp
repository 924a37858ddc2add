#include "conversations/previews.h"

#include <unistd.h>

#include "conversations/store.h"
#include "core/files.h"
#include "platform/image.h"
#include "storage/preview_size.h"
#include "tests/conversations/conv_fixture.h"

namespace {

class Previews : public ConvTest {
  protected:
    Msg* addPhoto(const std::string& name, int w, int h) {
        auto m = peerMsg("public", "");
        m->kind = MsgKind::Photo;
        m->filePath = home_.path() + "/" + name;
        if (w) {
            EXPECT_TRUE(newBitmap(w, h).save(QString::fromStdString(m->filePath), "PNG"));
        }
        Msg* raw = m.get();
        appendMessage(std::move(m), false);
        return raw;
    }
};

TEST_F(Previews, DecodedOnlyWhenFirstAskedFor) {
    Msg* m = addPhoto("a.png", 1000, 500);
    EXPECT_EQ(m->thumb, nullptr);
    EXPECT_EQ(std::pair(m->thumbW, m->thumbH), std::pair(800, 400));
    EXPECT_EQ(previewCacheBytes(), 0u);
    EXPECT_EQ(photoPreview(*m), nullptr);  // asked for: decoded off the window thread
    finishPreviewDecodes();
    const Bitmap* p = photoPreview(*m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size(), QSize(800, 400));
    EXPECT_EQ(m->thumb, p);
    EXPECT_EQ(photoPreview(*m), p);
}

TEST_F(Previews, CacheStaysWithinItsLimitAndDropsTheOldest) {
    Msg* a = addPhoto("a.png", 100, 100);
    Msg* b = addPhoto("b.png", 100, 100);
    Msg* c = addPhoto("c.png", 100, 100);
    const size_t one = 100 * 100 * 4;
    setPreviewCacheLimit(2 * one);
    decodedPreview(*a);
    decodedPreview(*b);
    photoPreview(*a);  // a is now the most recent
    decodedPreview(*c);
    EXPECT_LE(previewCacheBytes(), 2 * one);
    EXPECT_EQ(b->thumb, nullptr);
    EXPECT_NE(a->thumb, nullptr);
    EXPECT_NE(c->thumb, nullptr);
    EXPECT_NE(decodedPreview(*b), nullptr);  // decoded again on demand
    setPreviewCacheLimit(kPreviewCacheBytes);
}

TEST_F(Previews, DeletedMessagesTakeTheirPreviewWith) {
    Msg* a = addPhoto("a.png", 50, 50);
    decodedPreview(*a);
    ASSERT_GT(previewCacheBytes(), 0u);
    removeMessagesIf([](const Msg& m) { return m.kind == MsgKind::Photo; });
    EXPECT_EQ(previewCacheBytes(), 0u);
}

TEST_F(Previews, NoPreviewForOtherKindsMissingOrBrokenFiles) {
    Msg* missing = addPhoto("missing.png", 0, 0);
    EXPECT_EQ(missing->thumbW, 0);
    EXPECT_EQ(photoPreview(*missing), nullptr);
    Msg* broken = addPhoto("broken.png", 0, 0);
    ASSERT_TRUE(writeFileAtomic(broken->filePath, "\x89PNG not really"));
    EXPECT_EQ(decodedPreview(*broken), nullptr);
    auto text = peerMsg("public", "x");
    EXPECT_EQ(photoPreview(*text), nullptr);
    EXPECT_EQ(g_msgs.size(), 2u);
}

// A message deleted while its preview is being decoded never gets it, and
// the next message at the same address gets its own.
TEST_F(Previews, ALateDecodeNeverLandsOnAnotherMessage) {
    Msg* a = addPhoto("a.png", 60, 60);
    EXPECT_EQ(photoPreview(*a), nullptr);
    forgetPreview(a);
    finishPreviewDecodes();
    EXPECT_EQ(a->thumb, nullptr);
    EXPECT_EQ(previewCacheBytes(), 0u);
    EXPECT_NE(decodedPreview(*a), nullptr);
}

// A small picture padded to past the file limit, or one with too many
// pixels, has no preview size and is never decoded: it shows as a file card.
TEST_F(Previews, PhotosPastTheLimitsGetNoPreview) {
    Msg* padded = addPhoto("padded.png", 64, 64);
    ASSERT_EQ(::truncate(padded->filePath.c_str(), kMaxPhotoFileBytes + 1), 0);  // sparse padding
    padded->thumbW = padded->thumbH = 0;
    EXPECT_EQ(decodedPreview(*padded), nullptr);
    EXPECT_EQ(padded->thumbW, 0);
    // 12,000 x 9,000 is 108 megapixels; its header alone says so.
    Msg* huge = addPhoto("huge.png", 0, 0);
    QImage wide(12000, 9000, QImage::Format_Mono);
    wide.fill(0);
    ASSERT_TRUE(wide.save(QString::fromStdString(huge->filePath), "PNG"));
    EXPECT_EQ(decodedPreview(*huge), nullptr);
    EXPECT_EQ(huge->thumbW, 0);
}

TEST_F(Previews, LargeJpegsDecodeAtAReducedScaleToThePreviewSize) {
    Msg* big = addPhoto("big.jpg", 0, 0);
    QImage photo(6000, 4000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(QString::fromStdString(big->filePath), "JPEG"));
    const Bitmap* preview = decodedPreview(*big);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->size(), QSize(800, 533));
    const QRgb mid = preview->pixel(400, 266);  // dark cyan, give or take the JPEG's rounding
    EXPECT_LE(qRed(mid), 4);
    EXPECT_NEAR(qGreen(mid), 128, 4);
    EXPECT_NEAR(qBlue(mid), 128, 4);
}

}  // namespace
