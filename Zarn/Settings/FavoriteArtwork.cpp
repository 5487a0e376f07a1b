#include "FavoriteArtwork.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

QPixmap favoriteArtwork(int side, const QColor& color, qreal devicePixelRatio)
{
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixels / 24.0, pixels / 24.0);
    // Two lobes meeting in a point, on a 24-unit grid.
    QPainterPath heart;
    heart.moveTo(12, 21);
    heart.cubicTo(5, 15.5, 2, 12, 2, 8.2);
    heart.cubicTo(2, 5.2, 4.3, 3, 7.1, 3);
    heart.cubicTo(9.1, 3, 11, 4.2, 12, 6);
    heart.cubicTo(13, 4.2, 14.9, 3, 16.9, 3);
    heart.cubicTo(19.7, 3, 22, 5.2, 22, 8.2);
    heart.cubicTo(22, 12, 19, 15.5, 12, 21);
    painter.fillPath(heart, color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace Zarn
