#include "conversations/previews.h"

#include "conversations/store.h"
#include "core/files.h"
#include "platform/image.h"
#include "tests/conversations/conv_fixture.h"

namespace {

class Previews : public ConvTest {
  protected:
    Msg* addPhoto(const std::string& name, int w, int h) {
        auto m = peerMsg("public", "");
        m->kind = "photo";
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
    photoPreview(*a);
    photoPreview(*b);
    photoPreview(*a);  // a is now the most recent
    photoPreview(*c);
    EXPECT_LE(previewCacheBytes(), 2 * one);
    EXPECT_EQ(b->thumb, nullptr);
    EXPECT_NE(a->thumb, nullptr);
    EXPECT_NE(c->thumb, nullptr);
    EXPECT_NE(photoPreview(*b), nullptr);  // decoded again on demand
    setPreviewCacheLimit(kPreviewCacheBytes);
}

TEST_F(Previews, DeletedMessagesTakeTheirPreviewWith) {
    Msg* a = addPhoto("a.png", 50, 50);
    photoPreview(*a);
    ASSERT_GT(previewCacheBytes(), 0u);
    removeMessagesIf([](const Msg& m) { return m.kind == "photo"; });
    EXPECT_EQ(previewCacheBytes(), 0u);
}

TEST_F(Previews, NoPreviewForOtherKindsMissingOrBrokenFiles) {
    Msg* missing = addPhoto("missing.png", 0, 0);
    EXPECT_EQ(missing->thumbW, 0);
    EXPECT_EQ(photoPreview(*missing), nullptr);
    Msg* broken = addPhoto("broken.png", 0, 0);
    ASSERT_TRUE(writeFileAtomic(broken->filePath, "\x89PNG not really"));
    EXPECT_EQ(photoPreview(*broken), nullptr);
    auto text = peerMsg("public", "x");
    EXPECT_EQ(photoPreview(*text), nullptr);
    EXPECT_EQ(g_msgs.size(), 2u);
}

}  // namespace
