#pragma once

#include <QColor>
#include <QPixmap>

namespace Zarn {

// The program's favourite mark, a heart, drawn in one colour into a square of
// `side` logical pixels.
QPixmap favoriteArtwork(int side, const QColor& color, qreal devicePixelRatio);

}  // namespace Zarn
