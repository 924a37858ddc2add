/*
 * Draws the backgrounds, avatar and text of both tabs straight from global state, changing none of
 * it. Each page fills its background first, since everything later is drawn over it. Fixed
 * distances pass through sc(), while the width arrives already in painter units.
 */
#include "settings/settings_paint.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <algorithm>

#include "core/registries.h"
#include "preferences/data_actions.h"
#include "preferences/settings_edit.h"
#include "ui/avatar_paint.h"
#include "ui/theme.h"

namespace {

const QColor kWarningRed{0xC8, 0x3C, 0x3C};

// A picked image wins over a pending reset; with neither, the current avatar is drawn.
void paintPreview(QPainter& p, const QRect& r) {
    const PendingSettings& pending = g_pendingSettings;
    if (!pending.avatarPreview.isNull()) {
        const QImage& img = pending.avatarPreview;
        const int side = std::min(img.width(), img.height());
        // Takes the centred square so the picture isn't stretched: a 300 by 200 image gives side
        // 200 and a crop starting at (50, 0).
        const QRect crop((img.width() - side) / 2, (img.height() - side) / 2, side, side);
        QPainterPath clip;
        clip.addRoundedRect(r, sc(6), sc(6));
        // Keeps the rounded clip and smoothing to this image; without the restore, the page's
        // later text would be clipped away.
        p.save();
        p.setClipPath(clip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(r, img, crop);
        p.restore();
    } else if (pending.avatarReset) {
        fillRoundRect(p, r, sc(10), colours::deepGreen);
        drawTextC(p, avatarLetter(g_myName.get()), r, g_fontTitle, colours::white,
                  kSingleLine | kVCenter | kHCenter);
    } else {
        drawAvatar(p, g_myCid, g_myName.get(), r);
    }
}

}  // namespace

void paintPersonalTab(QPainter& p, int w) {
    fillRectC(p, p.window(), colours::panelGrey);
    paintPreview(p, QRect(w / 2 - sc(44), sc(72), sc(88), sc(88)));
    drawTextC(p, QStringLiteral("昵称"), ltrb(sc(36), sc(240), w - sc(36), sc(266)), g_font,
              colours::textPrimary, kSingleLine | kVCenter);
    drawTextC(p, qs("本机 IP：" + g_myIp.get()), ltrb(sc(36), sc(396), w - sc(36), sc(422)),
              g_fontSmall, colours::textTertiary, kSingleLine | kVCenter);
    drawTextC(p, qs(downloadFolderLine()), ltrb(sc(36), sc(428), w - sc(36), sc(454)), g_fontSmall,
              colours::textTertiary, kSingleLine | kVCenter | kEndEllipsis);
}

void paintDataTab(QPainter& p, int w) {
    fillRectC(p, p.window(), colours::panelGrey);
    const int tops[] = {86, 176, 266, 356};
    // Until the figures are ready, all four rows show the placeholder and lines isn't read. Rows
    // start 90 apart and are 52 high, leaving room for wrapped paths.
    for (int i = 0; i < 4; ++i) {
        const QString line =
            g_dataStats.ready ? qs(g_dataStats.lines[i]) : QStringLiteral("正在统计…");
        drawTextC(p, line, ltrb(sc(36), sc(tops[i]), w - sc(36), sc(tops[i] + 52)), g_font,
                  colours::textPrimary, kWordBreak);
    }
    drawTextC(p,
              QStringLiteral("清除所有数据将删除昵称、头像、群聊、聊天记录、下载文件和缓存，"
                             "并自动重启程序。"),
              ltrb(sc(36), sc(452), w - sc(36), sc(492)), g_fontSmall, kWarningRed, kWordBreak);
}
