/*
 * Shows a short message as a pill over any window, using a child widget that closes and deletes
 * itself after kToastMs. showToastOver() finds an earlier overlay by its object name and closes it
 * before adding the new one. The window owns the overlay, so it also goes when the window does.
 */
#include "ui/toast_overlay.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "core/toast.h"
#include "ui/theme.h"

namespace {

const QColor kToastFill{0, 0, 0, 0xC8};
const QString kOverlayName = QStringLiteral("parloraToast");

// Covers its window, paints the pill and lets every click through.
class ToastOverlay : public QWidget {
  public:
    ToastOverlay(QWidget* window, const QString& text) : QWidget(window), text_(text) {
        setObjectName(kOverlayName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose);
        setGeometry(window->rect());
        QTimer::singleShot(kToastMs, this, &QWidget::close);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        preparePainter(p);
        paintToastPill(p, text_, width(), height() - sc(24));
    }

  private:
    QString text_;
};

}  // namespace

void paintToastPill(QPainter& p, const QString& text, int width, int bottom) {
    const int tw = measureText(text, g_font, sc(500)).width();
    // At scale 1, text 100 wide in a view of 400 gives edges at 130 and 270, which leaves 20 on
    // each side of the text.
    const QRect pill =
        ltrb((width - tw - sc(40)) / 2, bottom - sc(36), (width + tw + sc(40)) / 2, bottom);
    fillRoundRect(p, pill, sc(18), kToastFill);
    drawTextC(p, text, pill, g_font, colours::white, kSingleLine | kVCenter | kHCenter);
}

void showToastOver(QWidget* window, const QString& text) {
    if (auto* old = window->findChild<QWidget*>(kOverlayName, Qt::FindDirectChildrenOnly)) {
        // Deletion after close() is deferred, so the name is cleared to keep the next lookup from
        // finding the old overlay.
        old->setObjectName(QString());
        old->close();
    }
    auto* overlay = new ToastOverlay(window, text);
    overlay->show();
    overlay->raise();
}

QWidget* toastWindowBesidesMain(const QWidget* mainWindow) {
    // A modal dialog takes precedence over the active window.
    QWidget* w = QApplication::activeModalWidget();
    if (!w) w = QApplication::activeWindow();
    return w && w != mainWindow && w->isVisible() ? w : nullptr;
}
