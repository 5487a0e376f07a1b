#pragma once

#include <QColor>
#include <QPalette>

namespace ZarnUI {

// The system colours the screens name, taken from a palette so that they
// follow a light or a dark window (and a subtree forced dark).
enum class SystemColor {
    primary,            // text
    secondary,          // secondary label: the text colour at half strength
    tertiary,           // tertiary label
    quaternary,         // quaternary label and fills
    accent,
    link,
    red,
    grey,
    windowBackground,
    controlBackground,
    separator,
    unemphasizedSelectedContentBackground,  // a selection in an inactive list; the sign-in fields' surface
};

QColor color(SystemColor which, const QPalette& palette);
QColor color(SystemColor which);  // the application palette

// Whether the palette is a dark one (light text on a dark window).
bool isDark(const QPalette& palette);

// `base` at `opacity` of its own alpha.
QColor withOpacity(QColor base, qreal opacity);

// The palette of a dark window: what a subtree forced dark is given, since
// Qt 6.4 has no colour-scheme setting of its own.
QPalette darkPalette();

}  // namespace ZarnUI
