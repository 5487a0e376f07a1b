#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;
class QRectF;

namespace ZarnUI {

// The screens name their symbols the way the original design does
// ("chevron.right", "wifi.exclamationmark"...). This table turns such a name
// into an icon: the desktop theme's symbolic icon when the theme has one,
// else a drawing of our own, so every known name shows something on any
// desktop. Unknown names give a null icon.
class SystemSymbol {
public:
    // Every name the table knows, in a stable order.
    static QStringList names();
    static bool isKnown(const QString& name);

    // The freedesktop icon name tried first; absent for unknown names.
    static std::optional<QString> themeName(const QString& name);

    // The theme's icon, else the drawn one; null for unknown names.
    static QIcon icon(const QString& name);
    // Only the drawn icon, in the palette's text colour; null for unknown names.
    static QIcon drawnIcon(const QString& name);

    // The symbol in one colour, `side` logical pixels square (the symbolic
    // theme icon tinted, else the drawing); null for unknown names.
    static QPixmap pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio = 1.0);

    // Draws the symbol of our own into `rect`; false for unknown names.
    static bool draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
};

}  // namespace ZarnUI
