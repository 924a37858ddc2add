/*
 * Shows the running call and passes the user's clicks on to the call logic, which in turn drives
 * the window through the hooks set in installCallWindow. The shared state is callSession():
 * updateFromState reads it to arrange the buttons, and the paint methods read it again for names,
 * status and pictures. The window does not close itself; the destroy hook removes it and clears
 * g_callWnd. Whether it is a video window is fixed when it is built.
 */
#include "ui/call_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>

#include <mutex>

#include "core/clock.h"
#include "core/registries.h"
#include "media/call_control.h"
#include "media/call_state.h"
#include "media/call_ui.h"
#include "media/call_video.h"
#include "media/call_view.h"
#include "ui/accessible_painted.h"
#include "ui/buttons.h"
#include "ui/call_layout.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/theme.h"
#include "ui/tray.h"

// Null while there is no call window, which the hooks test before they touch it. It is set by the
// show hook and cleared by the destroy hook.
CallWindow* g_callWnd = nullptr;

namespace {

const QColor kStatusBand{0, 0, 0, 140};

QString buttonText(CallControl id) {
    switch (id) {
        case CallControl::Accept:
            return "接听";
        case CallControl::Reject:
            return "拒绝";
        case CallControl::Hangup:
            return "挂断";
        // For mute and camera the label names what a click will do, not the present state, so it
        // has to be set again after each change.
        case CallControl::Mute:
            return callSession().muted ? "取消静音" : "静音";
        case CallControl::Camera:
            return callSession().camOn ? "关摄像头" : "开摄像头";
        case CallControl::SwitchCamera:
            break;
    }
    return "切换摄像头";
}

}  // namespace

CallWindow::CallWindow(bool video) : QWidget(nullptr), video_(video) {
    installAccessibleFactory();
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(video ? "视频通话" : "语音通话");
    // Qt does not clear the background of such a widget, so both paint methods have to begin by
    // filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(callWindowSize(video));
    // Over the main window while it is shown; else where the desktop puts it.
    keepInWorkArea(this, g_main);
    // A button is made for each control up front and kept in the map, whatever the kind of call.
    // Which ones are seen, and where, is left to updateFromState.
    for (CallControl id : kCallControls) {
        ParloraButton* b = makeButton(this, buttonStyle(id), buttonText(id));
        b->setFont(g_font);
        b->resize(sc(96), sc(42));
        connect(b, &QAbstractButton::clicked, this, [this, id] { clicked(id); });
        buttons_[id] = b;
    }
}

ParloraButton* CallWindow::button(CallControl id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CallWindow::updateFromState() {
    const std::vector<CallControl> shown = visibleCallButtons();
    // Everything is hidden first, so a control that has dropped out of the shown set disappears
    // without being tracked. The lookup with at() below relies on the constructor having made a
    // button for each control that can be shown.
    for (auto& [id, b] : buttons_) b->setVisible(false);
    for (const CallButtonPlace& place :
         callButtonPlaces(shown, video_, callSession().cameras.load(), width(), height())) {
        ParloraButton* b = buttons_.at(place.id);
        b->setText(buttonText(place.id));
        b->setGeometry(place.rect);
        b->setVisible(true);
    }
    update();
    notifyPart(this, 0, QAccessible::NameChanged);  // the status line
}

void CallWindow::clicked(CallControl id) {
    switch (id) {
        case CallControl::Accept:
            acceptCall();
            break;
        case CallControl::Reject:
            rejectCall();
            break;
        case CallControl::Hangup:
            hangupCall();
            break;
        case CallControl::Mute:
            // Muting is just a flag in the session, flipped here, so the label must be refreshed
            // by hand. The other cases call into the call logic.
            callSession().muted = !callSession().muted;
            updateFromState();
            break;
        case CallControl::Camera:
            toggleCamera();
            updateFromState();
            break;
        case CallControl::SwitchCamera:
            requestCameraSwitch();
            break;
    }
}

// Video places depend on the client size, so they are worked out again at each resize.
void CallWindow::resizeEvent(QResizeEvent*) { updateFromState(); }

void CallWindow::closeEvent(QCloseEvent* e) {
    // The call logic decides; ending the call takes the window away.
    e->ignore();
    closeCallWindow();
}

void CallWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    if (video_)
        paintVideo(p);
    else
        paintVoice(p);
}

void CallWindow::paintVoice(QPainter& p) {
    const int W = width();
    fillRectC(p, rect(), colours::panelGrey);
    drawTextC(p, qs(callSession().peer.name), ltrb(0, sc(28), W, sc(64)), g_fontTitle,
              colours::textPrimary, kSingleLine | kVCenter | kHCenter | kEndEllipsis);
    // The status is computed at paint time from the current tick, so the repaint hook is enough to
    // move a running time on; the buttons need not be arranged again.
    drawTextC(p, qs(callStatusText(tickMs())), ltrb(0, sc(70), W, sc(100)), g_font,
              colours::textTertiary, kSingleLine | kVCenter | kHCenter);
}

void CallWindow::paintVideo(QPainter& p) {
    const int W = width(), H = height();
    fillRectC(p, rect(), QColor(0x14, 0x14, 0x14));
    const QRect area = callPictureArea(W, H);
    {
        // The lock is held from the null tests until both pictures are drawn, so code that takes
        // the same mutex cannot swap a frame in between. The status line below needs no frame and
        // is painted after the lock is released.
        std::lock_guard lock(callSession().framesMu);
        // The switched-off camera counts even when an old frame is still there; otherwise the last
        // picture would stay frozen on the screen.
        if (callSession().remoteFrame.isNull() || callSession().remoteCamOff) {
            drawTextC(p, callSession().remoteCamOff ? "对方已关闭摄像头" : "等待对方画面…", area,
                      g_fontTitle, QColor(0xDC, 0xDC, 0xDC), kSingleLine | kVCenter | kHCenter);
        } else {
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(coverRect(callSession().remoteFrame.size(), area),
                        callSession().remoteFrame);
            p.restore();
        }
        if (!callSession().localFrame.isNull() && callSession().camOn) {
            const QRect pv = callPreviewRect(W);
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(pv, callSession().localFrame);
            // The border is drawn without smoothing to keep its edges sharp. An outlined rectangle
            // reaches one pixel past its size, hence the 1 taken from width and height, and the
            // empty brush leaves the picture inside uncovered.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(colours::white, sc(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(pv.left(), pv.top(), sc(190) - 1, sc(143) - 1));
            p.restore();
        }
    }
    const QString status = qs(callSession().peer.name + " · " + callStatusText(tickMs()));
    // The line ends sc(220) before the right edge, while the preview starts sc(202) before it, so
    // a long name is cut short of the preview.
    const QRect line = ltrb(sc(14), sc(10), W - sc(220), sc(40));
    // White text stays readable over a light picture on a dark band behind it.
    const int textW = std::min(line.width(), QFontMetrics(g_fontBold).horizontalAdvance(status));
    fillRoundRect(p, ltrb(line.left() - sc(8), line.top(), line.left() + textW + sc(8), line.bottom()),
                  sc(6), kStatusBand);
    drawTextC(p, status, line, g_fontBold, colours::white, kSingleLine | kVCenter | kEndEllipsis);
}

void installCallWindow() {
    callSession().ui.show = [] {
        // An existing window is used again, so a repeated show does not open a second one. The
        // buttons are arranged before the window appears, which spares it a first picture with
        // outdated ones.
        if (!g_callWnd) g_callWnd = new CallWindow(callSession().video);
        g_callWnd->updateFromState();
        g_callWnd->show();
        g_callWnd->raise();
        g_callWnd->activateWindow();
    };
    callSession().ui.update = [] {
        if (g_callWnd) g_callWnd->updateFromState();
    };
    callSession().ui.repaint = [] {
        if (g_callWnd) g_callWnd->update();
    };
    callSession().ui.destroy = [] {
        if (!g_callWnd) return;
        g_callWnd->hide();
        // Deletion waits for the event loop, so a handler of this window that led here can still
        // finish. The pointer is cleared at once, and a show that follows builds a new window.
        g_callWnd->deleteLater();
        g_callWnd = nullptr;
    };
    callSession().ui.showMain = [] { restoreMainWindow(); };
    callSession().ui.switchShown = [] {
        // isHidden tells whether the button itself was hidden by updateFromState. isVisible would
        // also be false whenever the window around it is not shown.
        return g_callWnd && !g_callWnd->button(CallControl::SwitchCamera)->isHidden();
    };
}
