/*
 * Drives the toast and the transfer list and watches the shared statusTexts() and how often the UI
 * hooks fire. The fixture clears that state and installs counting hooks before each test.
 * Transfers are shown three to a row, and the tests tell a change that needs a new layout from one
 * that only needs a repaint.
 */
#include "core/toast.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/registries.h"
#include "core/ui_hooks.h"
#include "tests/core/numbered.h"

namespace {

struct UiCounts {
    int repaintMain = 0, layoutMain = 0, repaintChat = 0;
};

class ToastAndTransfers : public ::testing::Test {
  protected:
    void SetUp() override {
        statusTexts().reset();
        g_ui.repaintMain = [this] { ++counts.repaintMain; };
        g_ui.layoutMain = [this] { ++counts.layoutMain; };
        g_ui.repaintChat = [this] { ++counts.repaintChat; };
    }
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override { g_ui = UiHooks{}; }
    // The key identifies the transfer: a known key updates its entry, and active = false removes
    // it.
    static void progress(const std::string& key, int percent, bool active) {
        applyProgress({key, "label " + key, percent, active});
    }
    UiCounts counts;
};

TEST_F(ToastAndTransfers, RowsPerThreeTransfers) {
    EXPECT_EQ(transferRows(), 0);
    for (int i = 1; i <= 7; ++i) {
        progress(numbered("k", i), 0, true);
        // Rounds up to whole rows: 3 transfers give 1 row, 4 give 2, 7 give 3.
        EXPECT_EQ(transferRows(), (i + 2) / 3) << i;
    }
}

TEST_F(ToastAndTransfers, FourthRowRelaysOutUpdatingOnlyRepaints) {
    for (const char* k : {"a", "b", "c"}) progress(k, 0, true);
    EXPECT_EQ(counts.layoutMain, 1);  // the first row opened the area
    progress("c", 50, true);
    EXPECT_EQ(counts.layoutMain, 1);
    EXPECT_EQ(statusTexts().transfers[2].percent, 50);
    EXPECT_EQ(statusTexts().transfers.size(), 3u);
    progress("d", 0, true);
    EXPECT_EQ(counts.layoutMain, 2);

    progress("b", 0, false);  // removal keeps the others' order
    ASSERT_EQ(statusTexts().transfers.size(), 3u);
    EXPECT_EQ(statusTexts().transfers[0].key, "a");
    EXPECT_EQ(statusTexts().transfers[1].key, "c");
    EXPECT_EQ(statusTexts().transfers[2].key, "d");

    const auto before = statusTexts().transfers.size();
    // Removing an unknown key leaves the list alone but still repaints once.
    const int repaints = counts.repaintMain;
    progress("never-added", 0, false);
    EXPECT_EQ(statusTexts().transfers.size(), before);
    EXPECT_EQ(counts.repaintMain, repaints + 1);
}

TEST_F(ToastAndTransfers, ToastEndsOnTheFirstTickAfterItsTime) {
    // Reading the clock on both sides brackets the moment showToast() used, so the end time can be
    // checked without knowing it exactly.
    const int64_t before = tickMs();
    showToast("已复制");
    const int64_t after = tickMs();
    EXPECT_EQ(statusTexts().toast, "已复制");
    EXPECT_EQ(counts.repaintChat, 1);
    const int64_t until = statusTexts().toastUntil;
    EXPECT_GE(until, before + kToastMs);
    EXPECT_LE(until, after + kToastMs);
    // The time is passed in, so the test need not wait. The end itself is exclusive: at until - 1
    // the toast still shows, at until it is gone.
    expireToast(until - 1);
    EXPECT_EQ(statusTexts().toast, "已复制");
    expireToast(until);
    EXPECT_EQ(statusTexts().toast, "");
    EXPECT_EQ(counts.repaintChat, 2);
    expireToast(until + 5000);  // nothing shown: nothing repainted
    EXPECT_EQ(counts.repaintChat, 2);
}

}  // namespace
