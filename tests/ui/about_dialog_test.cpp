// The about dialog's surface: the mark, and the description drawn whole.
#include "ui/about_dialog.h"

#include <gtest/gtest.h>

#include "tests/ui/chat_test_support.h"

namespace {

class AboutDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void TearDown() override { initTheme(96); }
};

// Rows of the picture in [top, bottom) that hold dark ink.
int inkedRows(const QImage& img, int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 36; x < img.width() - 36; ++x)
            if (img.pixelColor(x, y).value() < 0x90) {
                ++rows;
                break;
            }
    return rows;
}

TEST_F(AboutDialogTest, DescriptionIsDrawnToItsLastLineAtEveryScale) {
    for (double dpi : {96.0, 120.0}) {
        initTheme(dpi);
        AboutDialog dlg(nullptr);
        EXPECT_EQ(dlg.size(), QSize(sc(460), sc(560)));
        EXPECT_EQ(dlg.windowTitle(), "关于 Parlora");
        const QImage img = dlg.grab().toImage();
        EXPECT_EQ(img.pixelColor(dlg.width() / 2 - sc(30), sc(32)), colours::deepGreen);
        // The text needs seven lines; the last one lies below the first 142 pixels.
        EXPECT_GT(inkedRows(img, sc(330), sc(360)), 5) << dpi;
    }
}

}  // namespace
