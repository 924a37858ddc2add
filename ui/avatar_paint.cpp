#include "ui/avatar_paint.h"

#include "core/registries.h"
#include "platform/image.h"
#include "ui/theme.h"

QString avatarLetter(const std::string& name) {
    const QString n = qs(name);
    if (n.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane keeps both of its halves.
    return n.left(n.at(0).isHighSurrogate() && n.size() > 1 ? 2 : 1);
}

void drawAvatar(QPainter& p, const std::string& cid, const std::string& name, const QRect& r,
                const QColor& tile) {
    const std::string key = cid == g_myCid ? "self" : cid;
    const int radius = sc(6);
    auto it = g_avatarBmp.find(key);
    if (it != g_avatarBmp.end() && !it->second.isNull()) {
        p.save();
        p.setClipPath(roundedRectPath(QRectF(r), radius), Qt::IntersectClip);
        p.drawImage(QRectF(r), it->second);
        p.restore();
        return;
    }
    fillRoundRect(p, r, radius, tile);
    const QFont& font = r.height() > sc(60) ? g_fontTitle : g_fontBold;
    drawTextC(p, avatarLetter(name), r, font, colours::white, kSingleLine | kVCenter | kHCenter);
}
