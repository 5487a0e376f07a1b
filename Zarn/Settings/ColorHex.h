#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace Zarn {

// Colours from hexadecimal text or integers, their components, derived colours
// and a swatch image. Pure functions, any thread.
//
// Eight-digit text is RRGGBBAA here (QColor's own parser reads AARRGGBB), and
// the components are kept as doubles: QColor rounds each to 16 bits, so exact
// values are read from `ColorComponents`.

// Red, green, blue and alpha from 0 to 1 (values outside that range are kept).
struct ColorComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    QColor toColor() const;
    friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
};

// The components of a hexadecimal text: an optional "#" or "0x" prefix, then
// RGB, RGBA, RRGGBB or RRGGBBAA. The count is taken in user-perceived
// characters of the whole text after the prefix; the digits are read up to the
// first character that is none. Any other count gives black with `alpha`, as
// do texts without digits. With four or eight digits `alpha` is not used.
ColorComponents hexColorComponents(const QString& hex, float alpha);

// The text "%06X" makes of an integer: upper-case hexadecimal, at least six
// digits. A negative value is written as its 64-bit two's complement (sixteen
// digits, so it reads as black) rather than cut to 32 bits.
QString hexText(qint64 value);

QColor colorWithHex(const QString& hex, float alpha);
QColor colorWithHex(qint64 value, float alpha);
// `colorWithHex` with alpha 1.
QColor hexNSColor(const QString& hex);
QColor hexNSColor(qint64 value);

// Each integer component divided by 255, without clamping.
QColor colorWithRGB(int red, int green, int blue, float alpha);

// The colour's components in RGB (an extended-range colour keeps its values).
// An invalid colour reads as transparent black.
ColorComponents rgba(const QColor& color);
QColor withAlpha(const QColor& color, float alpha);
QColor withRed(const QColor& color, int value);
QColor withGreen(const QColor& color, int value);
QColor withBlue(const QColor& color, int value);

// A new image of the given size (rounded up to whole pixels) filled with the
// colour; a null image for an empty size.
QImage swatchImage(const QColor& color, qreal width, qreal height);

}  // namespace Zarn
