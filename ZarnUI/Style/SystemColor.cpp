/*
 * Turns named colours into concrete ones against a palette. Text, label and separator colours are
 * the window text at a reduced alpha, surfaces and accents are palette roles, and red, grey and
 * the inactive selection are fixed pairs picked by isDark. The overload without a palette reads
 * the application's, so a widget with a palette of its own, such as darkPalette, has to pass it
 * in.
 */
#include "SystemColor.h"

#include <QGuiApplication>

namespace ZarnUI {

namespace {

QColor textWithAlpha(const QPalette& palette, qreal alpha)
{
    QColor text = palette.color(QPalette::WindowText);
    // Replaces the alpha instead of scaling it, so the strength does not depend on the alpha of
    // the palette's text; withOpacity is the one that multiplies.
    text.setAlphaF(alpha);
    return text;
}

}  // namespace

bool isDark(const QPalette& palette)
{
    // Compares the two roles with each other, not with a threshold; equal lightness counts as
    // light. For darkPalette it is about 0.90 against 0.12, hence dark.
    return palette.color(QPalette::WindowText).lightnessF() > palette.color(QPalette::Window).lightnessF();
}

QColor withOpacity(QColor base, qreal opacity)
{
    // A colour at alpha 0.5 with opacity 0.5 ends near 0.25. The opacity is clamped first, so the
    // product cannot leave the range 0 to 1.
    base.setAlphaF(base.alphaF() * qBound<qreal>(0, opacity, 1));
    return base;
}

QColor color(SystemColor which, const QPalette& palette)
{
    const bool dark = isDark(palette);
    switch (which) {
    case SystemColor::primary: return textWithAlpha(palette, 0.85);
    case SystemColor::secondary: return textWithAlpha(palette, dark ? 0.55 : 0.5);
    case SystemColor::tertiary: return textWithAlpha(palette, dark ? 0.25 : 0.26);
    case SystemColor::quaternary: return textWithAlpha(palette, 0.1);
    case SystemColor::accent: return palette.color(QPalette::Highlight);
    case SystemColor::link: return palette.color(QPalette::Link);
    case SystemColor::red: return dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    case SystemColor::grey: return dark ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93);
    case SystemColor::windowBackground: return palette.color(QPalette::Window);
    case SystemColor::controlBackground: return palette.color(QPalette::Base);
    case SystemColor::separator: return textWithAlpha(palette, dark ? 0.15 : 0.1);
    case SystemColor::unemphasizedSelectedContentBackground: return dark ? QColor(0x46, 0x46, 0x46) : QColor(0xDC, 0xDC, 0xDC);
    }
    return {};
}

QColor color(SystemColor which) { return color(which, QGuiApplication::palette()); }

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x26, 0x26, 0x26);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor highlight(0x2f, 0x6f, 0xd6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::Mid, QColor(0x2c, 0x2c, 0x2c));
    palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x5a, 0x9b, 0xf5));
    palette.setColor(QPalette::LinkVisited, QColor(0x9a, 0x7b, 0xe0));
    // The calls above name no colour group and so set the disabled group too. These have to come
    // after them, or disabled text would look enabled.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    return palette;
}

}  // namespace ZarnUI
