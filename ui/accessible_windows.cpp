/*
 * Describes to a screen reader what three windows paint by themselves and turns its presses into
 * mouse clicks on the same spots. The main window's parts are collected anew for each question
 * from global state and the last layout; the gate and the call window have one fixed part each.
 * Rectangles are in the window's own coordinates and have to follow the painting code, since a
 * press is aimed at the centre of the part's rectangle.
 */
#include "ui/accessible_windows.h"

#include <QApplication>
#include <QMouseEvent>

#include "conversations/compose.h"
#include "core/clock.h"
#include "core/registries.h"
#include "core/toast.h"
#include "media/call_state.h"
#include "media/call_view.h"
#include "ui/accessible_painted.h"
#include "ui/call_window.h"
#include "ui/gate.h"
#include "ui/main_header.h"
#include "ui/main_layout.h"
#include "ui/main_paint.h"
#include "ui/main_window.h"
#include "ui/theme.h"

namespace {

// A press on a painted element is the click a mouse gives it.
void clickAt(QWidget* w, QPoint at) {
    // sendEvent delivers the event before it returns and does not take ownership, so the event can
    // live on the stack. The click consists of the press alone; no release follows.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

PaintedPart textPart(QAccessible::Role role, const std::string& name, const QRect& rect) {
    PaintedPart p;
    p.role = role;
    p.name = qs(name);
    p.rect = rect;
    return p;
}

// An index is good only while the state behind the list stays the same, as optional parts shift
// the ones after them. Profile, online caption and header are at 0, 1 and 2; a quote bar is then
// at 3, or at 4 when an announcement is listed before it.
class MainAccessible : public AccessiblePainted {
  public:
    explicit MainAccessible(MainWindow* w) : AccessiblePainted(w, QAccessible::Window), w_(w) {}

    int partCount() const override { return int(parts().size()); }
    PaintedPart part(int index) const override { return parts()[size_t(index)]; }
    void pressPart(int index) override {
        const PaintedPart p = part(index);
        // The role decides whether a press does something: the profile and the announcement are
        // buttons, while a press on a text, the heading or a progress bar is ignored.
        if (p.role == QAccessible::Button) clickAt(w_, p.rect.center());
    }

  private:
    std::vector<PaintedPart> parts() const {
        const int L = sc(kLeftPanel), R = w_->width();
        std::vector<PaintedPart> out;
        PaintedPart profile = textPart(QAccessible::Button, g_myName.get(), g_profileAvatarRect);
        profile.description = qs("本机 " + g_myIp.get() + " · 打开设置");
        profile.pressable = true;
        out.push_back(profile);
        out.push_back(textPart(QAccessible::StaticText, onlineCaption(),
                               ltrb(sc(14), sc(100), L - sc(10), sc(124))));
        const HeaderTexts t = headerTexts(g_currentConv);
        PaintedPart header = textPart(QAccessible::Heading, t.title, ltrb(L, 0, R, sc(56)));
        header.description = qs(t.subtitle);
        out.push_back(header);
        // The text alone is not enough: the rectangle is also where a press will click, so an
        // announcement without a painted place is left out of the list.
        if (const std::string a = currentAnnouncementText();
            !a.empty() && !g_announceRect.isNull()) {
            PaintedPart announce = textPart(QAccessible::Button, "群公告：" + a, g_announceRect);
            announce.pressable = true;
            out.push_back(announce);
        }
        // The bands stack downwards from chatBottom: first the quote bar, quoteH high, then the
        // transfers down to composeTop. The transfers share that one rectangle and differ in label
        // and value.
        const MainLayout& m = w_->lastLayout();
        if (composerQuote().active)
            out.push_back(textPart(QAccessible::StaticText,
                                   "引用 " + composerQuote().name + "：" + composerQuote().text,
                                   ltrb(L, m.chatBottom, R, m.chatBottom + m.quoteH)));
        for (const TransferRow& row : statusTexts().transfers) {
            PaintedPart p = textPart(QAccessible::ProgressBar, row.label,
                                     ltrb(L, m.chatBottom + m.quoteH, R, m.composeTop));
            // The percentage is clamped for reading out, so 130 is read as 100% and -5 as 0%.
            p.value = QStringLiteral("%1%").arg(std::clamp(row.percent, 0, 100));
            out.push_back(p);
        }
        return out;
    }

    MainWindow* w_;
};

class GateAccessible : public AccessiblePainted {
  public:
    explicit GateAccessible(EntryGate* gate)
        : AccessiblePainted(gate, QAccessible::Window), gate_(gate) {}

    int partCount() const override { return 1; }
    // The index is not looked at because partCount is 1. The avatar tile is also reported as the
    // focused part whenever that is asked.
    PaintedPart part(int) const override {
        PaintedPart p = textPart(QAccessible::Button, "头像", gate_->avatarRect());
        p.description = "点击上传头像（也可以用默认头像）";
        p.state.focusable = true;
        p.pressable = true;
        return p;
    }
    void pressPart(int) override { clickAt(gate_, gate_->avatarRect().center()); }
    int focusedPart() const override { return 0; }

  private:
    EntryGate* gate_;
};

class CallAccessible : public AccessiblePainted {
  public:
    explicit CallAccessible(CallWindow* w) : AccessiblePainted(w, QAccessible::Window), w_(w) {}

    int partCount() const override { return 1; }
    PaintedPart part(int) const override {
        // The rectangle matches the text that CallWindow paints: one line at the top left for
        // video, and for voice the name and status lines together, from sc(28) down to sc(100).
        const int W = w_->width();
        const QRect r =
            w_->video() ? ltrb(sc(14), sc(10), W - sc(220), sc(40)) : ltrb(0, sc(28), W, sc(100));
        PaintedPart p = textPart(QAccessible::StaticText, callSession().peer.name, r);
        // The status is worked out from the current tick at each query, so a running time is up to
        // date when it is read.
        p.description = qs(callStatusText(tickMs()));
        return p;
    }

  private:
    CallWindow* w_;
};

}  // namespace

QAccessibleInterface* makeMainAccessible(MainWindow* w) {
    return new MainAccessible(w);
}

QAccessibleInterface* makeGateAccessible(EntryGate* gate) {
    return new GateAccessible(gate);
}

QAccessibleInterface* makeCallAccessible(CallWindow* w) {
    return new CallAccessible(w);
}
