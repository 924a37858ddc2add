#include "ui/avatar_paint.h"

#include "core/registries.h"
#include "media/avatar.h"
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
    const int radius = sc(6);
    // The own picture is kept under the own cid too: a peer calling itself
    // "self" must never show up as, or replace, the user's picture.
    auto it = avatarState().pictures.find(cid);
    if (it != avatarState().pictures.end() && !it->second.isNull()) {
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
