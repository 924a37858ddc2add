#include "ui/screen_fit.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "ui/theme.h"

namespace {

const QString kPageName = QStringLiteral("parloraScrollPage");

// The page a fixed layout moves onto; it paints what the window painted.
class ScrollPage : public QWidget {
  public:
    ScrollPage(QSize size, PagePaint paint) : paint_(std::move(paint)) {
        setFixedSize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(kPageName);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        preparePainter(p);
        paint_(p, size());
    }

  private:
    PagePaint paint_;
};

bool hasWindowManager() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

QMargins realFrame(const QWidget* w) {
    if (!w || !w->isVisible() || !w->windowHandle()) return {};
    return w->windowHandle()->frameMargins();
}

// Both top corners of the frame lie in the area: the title bar can be grabbed.
bool titleBarReachable(const QRect& client, const QMargins& decoration, const QRect& area) {
    const int top = client.top() - decoration.top();
    return area.contains(client.left() - decoration.left(), top) &&
           area.contains(client.right() + decoration.right(), top);
}

bool fixedSize(const QWidget* w) {
    return w->minimumSize() == w->maximumSize();
}

// Moves the children of `window` onto a scrolling page of the window's fixed
// size, and makes the window as large as the work area allows.
void moveOntoPage(QWidget* window, const QSize& room, const PagePaint& paint) {
    const QSize full = window->size();
    QWidget* focus = window->focusWidget();
    auto* area = new QScrollArea(window);
    area->setFrameShape(QFrame::NoFrame);
    auto* page = new ScrollPage(full, paint);
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w == area) continue;
        const QRect place = w->geometry();
        const bool shown = !w->isHidden();
        w->setParent(page);
        w->setGeometry(place);
        w->setVisible(shown);
    }
    area->setWidget(page);
    // The scroll bar of the cut direction takes room of the other one.
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QSize size = full.boundedTo(room);
    if (size.height() < full.height()) size.setWidth(std::min(room.width(), full.width() + bar));
    if (size.width() < full.width()) size.setHeight(std::min(room.height(), full.height() + bar));
    window->setFixedSize(size);
    area->setGeometry(0, 0, size.width(), size.height());
    area->show();
    if (focus) focus->setFocus();
}

class WorkAreaKeeper : public QObject {
  public:
    WorkAreaKeeper(QWidget* window, const QWidget* over, PagePaint paint)
        : QObject(window), over_(over), paint_(std::move(paint)) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* w = static_cast<QWidget*>(obj);
        if (e->type() == QEvent::Show) {
            const bool first = !shown_;
            shown_ = true;
            fit(w, first, first);
            settling_ = hasWindowManager();
            settleStrict_ = first;
        } else if (settling_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
                   !realFrame(w).isNull()) {
            // The window manager has framed and placed the window: the frame is known now.
            settling_ = false;
            QTimer::singleShot(0, w, [this, w, strict = settleStrict_] { fit(w, false, strict); });
        }
        return false;
    }

  private:
    // `first`: the window's first show, which may centre it on its owner.
    // Unless `strict`, the place the user left the window at is kept while
    // its size fits and its title bar can be reached.
    void fit(QWidget* w, bool first, bool strict) {
        if (w->isMaximized() || w->isFullScreen() || w->isMinimized()) return;
        const bool centre = first && over_ && over_->isVisible() && !over_->isMinimized();
        const QRect area = workAreaNear(centre ? over_.data() : w);
        const QMargins dec = decorationOf(w);
        const QSize room = clientRoomIn(area, dec);
        if (paint_ && fixedSize(w) && pageOf(w) == w && w->size() != w->size().boundedTo(room))
            moveOntoPage(w, room, paint_);
        if (fixedSize(w))
            w->setFixedSize(w->size().boundedTo(room));
        else
            w->setMinimumSize(w->minimumSize().boundedTo(room));
        QRect client;
        if (centre)
            client = clientCentredOn(w->size(), dec, over_->frameGeometry(), area);
        else
            client = fitClientRect(w->geometry(), dec, area);
        if (!strict && client.size() == w->size() && titleBarReachable(w->geometry(), dec, area))
            return;
        // A window opening for the first time without a place of its own is
        // placed by the window manager; only its size is ours.
        if (first && !centre && !w->testAttribute(Qt::WA_Moved))
            w->resize(client.size());
        else if (client != w->geometry())
            w->setGeometry(client);
    }

    QPointer<const QWidget> over_;
    PagePaint paint_;
    bool shown_ = false;
    bool settling_ = false;
    bool settleStrict_ = false;
};

}  // namespace

QRect workAreaNear(const QWidget* near) {
    QScreen* screen = nullptr;
    if (near && near->isVisible())
        screen = QGuiApplication::screenAt(near->frameGeometry().center());
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QMargins decorationOf(const QWidget* w) {
    if (w->windowFlags() & Qt::FramelessWindowHint || !hasWindowManager()) return {};
    const QMargins own = realFrame(w);
    if (!own.isNull()) return own;
    // Before it is mapped, a window's frame is that of its siblings.
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == w || other->windowFlags() & Qt::FramelessWindowHint) continue;
        const QMargins seen = realFrame(other);
        if (!seen.isNull()) return seen;
    }
    return QMargins(4, 30, 4, 4);
}

QSize clientRoomIn(const QRect& area, const QMargins& decoration) {
    return QSize(std::max(1, area.width() - decoration.left() - decoration.right()),
                 std::max(1, area.height() - decoration.top() - decoration.bottom()));
}

QRect fitClientRect(const QRect& client, const QMargins& decoration, const QRect& area) {
    const QSize size = client.size().boundedTo(clientRoomIn(area, decoration));
    const int frameW = size.width() + decoration.left() + decoration.right();
    const int frameH = size.height() + decoration.top() + decoration.bottom();
    int left = client.left() - decoration.left(), top = client.top() - decoration.top();
    left =
        std::clamp(left, area.left(), std::max(area.left(), area.left() + area.width() - frameW));
    top = std::clamp(top, area.top(), std::max(area.top(), area.top() + area.height() - frameH));
    return QRect(left + decoration.left(), top + decoration.top(), size.width(), size.height());
}

QRect clientCentredOn(const QSize& size, const QMargins& decoration, const QRect& over,
                      const QRect& area) {
    const int frameW = size.width() + decoration.left() + decoration.right();
    const int frameH = size.height() + decoration.top() + decoration.bottom();
    const QPoint frameTopLeft = over.center() - QPoint(frameW / 2, frameH / 2);
    const QRect client(frameTopLeft + QPoint(decoration.left(), decoration.top()), size);
    return fitClientRect(client, decoration, area);
}

void keepInWorkArea(QWidget* window, const QWidget* over) {
    new WorkAreaKeeper(window, over, nullptr);
}

void scrollWhenTooLarge(QWidget* window, const QWidget* over, PagePaint paint) {
    new WorkAreaKeeper(window, over, std::move(paint));
}

QWidget* pageOf(QWidget* window) {
    auto* page = window->findChild<QWidget*>(kPageName, Qt::FindChildrenRecursively);
    return page ? page : window;
}
