/*
 * Renders the filled heart symbol as a pixmap, raising a side below 1 to 1.
 */
#include "FavoriteArtwork.h"

#include "ZarnUI/Style/SystemSymbol.h"

namespace Zarn {

QPixmap favoriteArtwork(int side, const QColor& color, qreal devicePixelRatio)
{
    return ZarnUI::SystemSymbol::pixmap(QStringLiteral("heart.fill"), qMax(1, side), color, devicePixelRatio);
}

}  // namespace Zarn
