// The hold-to-talk button: its caption while held, the floating overlay, and
// the release. There is no sound server here: the recording itself fails
// quietly with its toast, the button behaves the same.
#include "ui/voice_button.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cstdlib>

#include "media/voice.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"
#include "ui/record_overlay.h"

class VoiceButtonTest : public MainWindowTest {
  protected:
    void SetUp() override {
        // Set before the window exists, and overwriting any earlier value, so that even on a
        // machine with a running sound server the connection goes to a socket that is not there.
        setenv("PULSE_SERVER", "unix:/nonexistent/parlora-test/native", 1);
        voiceState().reset();
        MainWindowTest::SetUp();
        g_main->show();
    }
    void TearDown() override {
        // Ends a recording that a failed expectation may have left running, while the window and
        // its button still exist.
        stopVoiceRecord();
        MainWindowTest::TearDown();
        unsetenv("PULSE_SERVER");
    }
};

TEST_F(VoiceButtonTest, HoldingShowsTheOverlayAndReleasingEndsIt) {
    ParloraButton* voice = g_main->button(MainControl::Voice);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->text(), "按住说话");
    g_currentConv = "public";
    QTest::mousePress(voice, Qt::LeftButton);
    EXPECT_EQ(voice->text(), "松开发送");
    // The conversation is fixed at the press, so the recording belongs to the one that was open
    // then.
    EXPECT_EQ(voiceState().recConv, "public");
    QWidget* overlay = recordOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->size(), QSize(200, 200));
    EXPECT_TRUE(overlay->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    const QImage img = overlay->grab().toImage();
    EXPECT_EQ(img.pixelColor(3, 3), QColor(0x28, 0x28, 0x28));
    QTest::mouseRelease(voice, Qt::LeftButton);
    EXPECT_EQ(voice->text(), "按住说话");
    EXPECT_FALSE(voiceState().recording);
    // The overlay is deleted through a posted event, and no event loop runs here to deliver it, so
    // it is flushed before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(recordOverlay(), nullptr);
}

TEST_F(VoiceButtonTest, HoldingSpaceOnTheButtonRecordsLikeHoldingTheMouse) {
    ParloraButton* voice = g_main->button(MainControl::Voice);
    // Keyboard focus takes effect in an active window, and the last part of the test relies on the
    // button really losing it.
    QApplication::setActiveWindow(g_main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(g_main));
    voice->setFocus(Qt::TabFocusReason);
    QTest::keyPress(voice, Qt::Key_Space);
    EXPECT_TRUE(voiceState().recording);
    EXPECT_EQ(voice->text(), "松开发送");
    // The key's repeats while held neither restart nor end it.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(voice, &repeatRelease);
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(voice, &repeatPress);
    EXPECT_EQ(voice->text(), "松开发送");
    QTest::keyRelease(voice, Qt::Key_Space);
    EXPECT_FALSE(voiceState().recording);
    EXPECT_EQ(voice->text(), "按住说话");
    // Leaving the button while the key is held ends the recording there.
    QTest::keyPress(voice, Qt::Key_Space);
    ASSERT_EQ(voice->text(), "松开发送");
    // Once the focus has moved on, the button will not get the key's release, so losing the focus
    // has to end the recording.
    g_edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(voice->text(), "按住说话");
}

TEST(RecordOverlay, TheLevelPictureFollowsTheInputLevel) {
    // Levels are limited to 0 to 100: -5 gives the picture of 0, and 140 that of 100.
    const std::pair<int, const char*> cases[] = {
        {-5, "▁▁▁▁▁"}, {0, "▁▁▁▁▁"}, {50, "▃▄▅▄▃"}, {100, "▅▇█▇▅"}, {140, "▅▇█▇▅"},
    };
    for (auto [level, picture] : cases)
        EXPECT_EQ(RecordOverlay::levelPicture(level).toStdString(), picture) << level;
}
