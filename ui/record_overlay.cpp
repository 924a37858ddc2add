/*
 * Shows a floating window that redraws itself from a timer while it is open. Each paint reads the
 * clock and voiceState().level afresh, so callers push no updates into it. Closing it also deletes
 * it, so it must be created with new and not used after close().
 */
#include "ui/record_overlay.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "media/voice.h"
#include "ui/theme.h"

namespace {
const QString kBars = QStringLiteral("▁▂▃▄▅▆▇█");
constexpr double kBarWeights[] = {0.55, 0.8, 1.0, 0.8, 0.55};
}  // namespace

RecordOverlay::RecordOverlay(QWidget* over)
    : QWidget(over, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus),
      start_(tickMs()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    const int side = sc(200);
    resize(side, side);
    if (over) {
        const QRect frame = over->frameGeometry();
        move(frame.left() + (frame.width() - side) / 2, frame.top() + (frame.height() - side) / 2);
    }
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    timer_.start(60);
}

QString RecordOverlay::levelPicture(int level) {
    const double share = std::clamp(level, 0, 100) / 100.0;
    QString bars;
    for (double weight : kBarWeights) {
        // Clamping keeps the index within 0 to 7. Level 50 gives 0.55 * 0.5 * 7 = 1.925, then 2.8
        // and 3.5, rounded to steps 2, 3 and 4: "▃▄▅▄▃".
        const auto step = static_cast<int>(std::lround(share * weight * (kBars.size() - 1)));
        bars += kBars[step];
    }
    return bars;
}

void RecordOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    preparePainter(p);
    fillRectC(p, rect(), QColor(0x28, 0x28, 0x28));
    const int w = width();
    const auto band = [w](int from, int to) { return ltrb(0, sc(from), w, sc(to)); };
    const int flags = kSingleLine | kVCenter | kHCenter;
    const int64_t now = tickMs();
    drawTextC(p, "🎤", band(18, 66), g_fontTitle, colours::white, flags);
    drawTextC(p, levelPicture(voiceState().level), band(72, 112), g_fontTitle,
              QColor(0x95, 0xEC, 0x69), flags);
    // Integer division drops the fraction, so 1999 ms still shows 1″.
    drawTextC(p, QString::number((now - start_) / 1000) + "″", band(118, 146), g_font,
              colours::white, flags);
    drawTextC(p, "松开发送", band(150, 178), g_fontSmall, QColor(0xCC, 0xCC, 0xCC), flags);
}
