// The call window: buttons by state in both layouts, the painted pictures
// and texts, and its close box.
#include "ui/call_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>

#include "conversations/store.h"
#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "media/call_control.h"
#include "media/call_state.h"
#include "media/call_ui.h"
#include "media/call_video.h"
#include "media/call_view.h"
#include "storage/history.h"
#include "tests/media/call_state_print.h"
#include "tests/ui/accessibility_support.h"
#include "tests/ui/main_test_support.h"
#include "ui/buttons.h"
#include "ui/call_layout.h"

namespace {

// The tests drive the real call window through the shared call session and read back its buttons,
// painted pixels and accessibility tree. open() fills the session and calls ui.show(). Later
// changes of call state reach the buttons through ui.update(), while camera flags and frames are
// read afresh by each grab(). The session outlives a single test, so SetUp() and TearDown() both
// reset it, and TearDown() ends the call first so that its window and record are gone before the
// next test.
class CallWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureGuiApp(); }
    void SetUp() override {
        // At 96 dpi the scale is 1, so the geometry expected below is in plain pixels.
        initTheme(96);
        g_myCid = kOwnCid;
        call.reset();
        call.peer.cid = "bbbbbbbbbbbbbbbbbbbbbbbb";
        call.peer.name = "Bea";  // no address: signals go nowhere
        installCallWindow();
    }
    void TearDown() override {
        endCall("", "");
        // Qt holds deleteLater() back until an event loop runs, and a test body runs none, so the
        // pending deletes are sent by hand.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        call.reset();
        clearAllMessages();  // the call records
        // Runs while home_ still exists, because the fixture's members are destroyed only after
        // TearDown().
        flushHistory();
    }
    // Only RingingIn gets the invitation text; other states, InCall included, start with the
    // calling text, and video calls get the same wording. The returned pointer is the global one,
    // which is cleared when the call ends, so it must not be kept past that.
    CallWindow* open(bool video, CallState state) {
        call.video = video;
        call.state = state;
        call.status = state == CallState::RingingIn ? "邀请你语音通话" : "正在呼叫…";
        call.startTick = tickMs();
        call.ui.show();
        return g_callWnd;
    }
    static std::vector<CallControl> shown(CallWindow* w) {
        std::vector<CallControl> ids;
        for (CallControl id : kCallControls)
            if (!w->button(id)->isHidden()) ids.push_back(id);
        return ids;
    }
    // With one flat colour, a pixel check holds however the picture is scaled or cropped.
    static Bitmap solid(int w, int h, QColor c) {
        Bitmap b(w, h, QImage::Format_ARGB32);
        b.fill(c);
        return b;
    }
    CallSession& call = callSession();
    TempHome home_;
};

}  // namespace

TEST_F(CallWindowTest, VoiceCallRingingThenConnected) {
    CallWindow* w = open(false, CallState::RingingIn);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "语音通话");
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->size(), QSize(324, 201));
    EXPECT_EQ(shown(w), (std::vector<CallControl>{CallControl::Accept, CallControl::Reject}));
    EXPECT_EQ(w->button(CallControl::Accept)->geometry(), QRect(40, 140, 96, 42));
    EXPECT_EQ(w->button(CallControl::Reject)->geometry(), QRect(196, 140, 96, 42));
    EXPECT_EQ(w->button(CallControl::Accept)->text(), "接听");

    call.state = CallState::InCall;
    call.ui.update();
    EXPECT_EQ(shown(w), (std::vector<CallControl>{CallControl::Hangup, CallControl::Mute}));
    EXPECT_EQ(w->button(CallControl::Mute)->geometry(), QRect(24, 140, 88, 42));
    EXPECT_EQ(w->button(CallControl::Hangup)->geometry(), QRect(124, 140, 88, 42));
    EXPECT_EQ(w->button(CallControl::Mute)->text(), "静音");
    // No ui.update() follows, so the click itself has to change both the session and the label.
    QTest::mouseClick(w->button(CallControl::Mute), Qt::LeftButton);
    EXPECT_TRUE(call.muted);
    EXPECT_EQ(w->button(CallControl::Mute)->text(), "取消静音");

    const QImage img = w->grab().toImage();
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0xF7, 0xF7, 0xF7));
}

TEST_F(CallWindowTest, VideoButtonsWithOneAndTwoCameras) {
    CallWindow* w = open(true, CallState::InCall);
    EXPECT_EQ(w->windowTitle(), "视频通话");
    EXPECT_EQ(w->size(), QSize(764, 541));
    EXPECT_EQ(shown(w), (std::vector<CallControl>{CallControl::Hangup, CallControl::Mute,
                                                  CallControl::Camera}));
    // The row is centred on mid: 100 + 12 + 116 + 12 + 100 = 340 pixels, so Mute starts at mid -
    // 170 and Hangup ends at mid + 170.
    const int mid = 764 / 2, y = 541 - 58;
    EXPECT_EQ(w->button(CallControl::Mute)->geometry(), QRect(mid - 170, y, 100, 42));
    EXPECT_EQ(w->button(CallControl::Camera)->geometry(), QRect(mid - 58, y, 116, 42));
    EXPECT_EQ(w->button(CallControl::Hangup)->geometry(), QRect(mid + 70, y, 100, 42));
    EXPECT_EQ(w->button(CallControl::Camera)->text(), "关摄像头");
    call.camOn = false;
    call.ui.update();
    EXPECT_EQ(w->button(CallControl::Camera)->text(), "开摄像头");

    // With two cameras (the window shows the switch only while a stream runs).
    auto places = callButtonPlaces(
        {CallControl::Hangup, CallControl::Mute, CallControl::Camera, CallControl::SwitchCamera},
        true, 2, 764, 541);
    // Looking places up by control keeps the check independent of their order. A control without a
    // place yields a default QRect and fails the comparison. The four buttons take 100 + 116 + 130
    // + 100 plus three gaps of 12, which is 482 pixels, from mid - 242 to mid + 240.
    std::map<CallControl, QRect> at;
    for (auto& p : places) at[p.id] = p.rect;
    EXPECT_EQ(at[CallControl::Mute], QRect(mid - 242, y, 100, 42));
    EXPECT_EQ(at[CallControl::Camera], QRect(mid - 130, y, 116, 42));
    EXPECT_EQ(at[CallControl::SwitchCamera], QRect(mid - 2, y, 130, 42));
    EXPECT_EQ(at[CallControl::Hangup], QRect(mid + 140, y, 100, 42));

    call.state = CallState::RingingIn;
    call.ui.update();
    EXPECT_EQ(shown(w), (std::vector<CallControl>{CallControl::Accept, CallControl::Reject}));
    EXPECT_EQ(w->button(CallControl::Accept)->geometry(), QRect(mid - 160, y, 140, 42));
    EXPECT_EQ(w->button(CallControl::Reject)->geometry(), QRect(mid + 20, y, 140, 42));
}

TEST_F(CallWindowTest, ARemoteFrameCoversThePictureArea) {
    // The larger of the two ratios wins: 764 / 640 = 1.19375 against 471 / 480. The height becomes
    // 480 * 1.19375 = 573, which is 102 more than the area, so 51 is cut at the top and at the
    // bottom.
    const QRectF r = coverRect(QSize(640, 480), callPictureArea(764, 541));
    EXPECT_EQ(callPictureArea(764, 541), QRect(0, 0, 764, 471));
    EXPECT_DOUBLE_EQ(r.width(), 764);
    EXPECT_DOUBLE_EQ(r.height(), 573);
    EXPECT_DOUBLE_EQ(r.top(), -51);
    EXPECT_DOUBLE_EQ(r.left(), 0);
}

TEST_F(CallWindowTest, PaintsRemoteFramePreviewAndTheCameraOffText) {
    CallWindow* w = open(true, CallState::InCall);
    {
        // framesMu guards both frames. The block ends the lock before grab() paints on this same
        // thread.
        std::lock_guard lock(call.framesMu);
        call.remoteFrame = solid(640, 480, Qt::red);
        call.localFrame = solid(320, 240, Qt::green);
    }
    QImage img = w->grab().toImage();
    // This point lies left of the preview and above the bar, which starts at y = 471, so only the
    // remote picture can colour it.
    EXPECT_EQ(img.pixelColor(300, 300), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(764 / 2, 541 - 5), QColor(0x14, 0x14, 0x14));  // the bottom bar
    const QRect pv = callPreviewRect(764);
    EXPECT_EQ(pv, QRect(764 - 202, 12, 190, 143));
    EXPECT_EQ(img.pixelColor(pv.center()), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(pv.left(), pv.top() + 50), QColor(Qt::white));

    // localFrame still holds the green picture, so the flag alone must hide the preview; the next
    // grab() paints with the new value.
    call.camOn = false;  // no preview while the own camera is off
    img = w->grab().toImage();
    EXPECT_EQ(img.pixelColor(pv.center()), QColor(Qt::red));

    // remoteFrame is still red here, so the dark fill must come from the flag and not from a lack
    // of frames.
    call.remoteCamOff = true;
    img = w->grab().toImage();
    EXPECT_EQ(img.pixelColor(20, 300), QColor(0x14, 0x14, 0x14));
    EXPECT_NE(img.pixelColor(300, 300), QColor(Qt::red));
}

TEST_F(CallWindowTest, TheStatusLineStaysReadableOverALightPicture) {
    CallWindow* w = open(true, CallState::InCall);
    {
        std::lock_guard lock(callSession().framesMu);
        callSession().remoteFrame = solid(640, 480, Qt::white);
    }
    const QImage img = w->grab().toImage();
    // Behind the first letters and between the lines of text: darker than the picture.
    for (QPoint at : {QPoint(8, 14), QPoint(10, 36), QPoint(60, 12)})
        EXPECT_LT(img.pixelColor(at).lightness(), 160) << at.x() << "," << at.y();
    // The darkening has to stay local to the text: the rest of the picture keeps its full white.
    EXPECT_EQ(img.pixelColor(300, 300), QColor(Qt::white));
}

TEST_F(CallWindowTest, CloseBoxRejectsARingingCall) {
    CallWindow* w = open(false, CallState::RingingIn);
    ASSERT_TRUE(w);
    w->close();
    EXPECT_EQ(call.state, CallState::Idle);
    // Cleared within close() itself, since no deferred delete has been sent yet.
    EXPECT_EQ(g_callWnd, nullptr);
    EXPECT_EQ(statusTexts().toast, "已拒绝通话");
}

TEST_F(CallWindowTest, AScreenReaderReadsThePeerAndTheStatus) {
    for (const bool video : {false, true}) {
        CallWindow* w = open(video, CallState::RingingIn);
        ASSERT_TRUE(w);
        // The peer's name is the accessible name and the status its description, so the same
        // interface can be asked again after the state changes.
        QAccessibleInterface* status = accessibleChild(w, QAccessible::StaticText, "Bea");
        ASSERT_NE(status, nullptr) << video;
        EXPECT_EQ(descriptionOf(status), "邀请你语音通话");
        // Accessible rectangles are in screen coordinates and must be mapped into the window
        // before comparing.
        EXPECT_TRUE(w->rect().contains(w->mapFromGlobal(status->rect().center())));
        callSession().state = CallState::InCall;
        // Restarting the clock makes the elapsed time read 00:00.
        callSession().startTick = tickMs();
        callSession().ui.update();
        EXPECT_EQ(descriptionOf(status), "通话中 00:00");
        EXPECT_NE(accessibleChild(w, QAccessible::Button, "挂断"), nullptr) << "its buttons too";
        endCall("", "");
        // The first round's window must be gone before the second round opens the video layout.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CallWindowTest, TheKeyboardAnswersOrRejectsARingingCall) {
    CallWindow* w = open(false, CallState::RingingIn);
    ASSERT_TRUE(w);
    // Keyboard focus exists only in an active window, so the focus checks below depend on this
    // wait.
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_EQ(QApplication::focusWidget(), w->button(CallControl::Accept))
        << "the first button has the keys";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w->button(CallControl::Reject));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(callSession().state, CallState::Idle);
    EXPECT_EQ(statusTexts().toast, "已拒绝通话");
}
