/*
 * Turns hexadecimal text, integers and channel values into colours, and derives new colours from
 * old ones. Text and integers share one path: an integer is first written as text, then
 * hexColorComponents picks a layout by character count and splits the scanned number. The with…
 * functions take a colour apart with rgba, replace one component and rebuild it.
 */
#include "ColorHex.h"

#include "ZarnKit/GraphemeText.h"

#include <QPainter>
#include <QtMath>

namespace Zarn {

namespace {

// Reads an unsigned hexadecimal number at `position` the way a string scanner
// does: white space and line breaks first, then an optional "0x" or "0X", then
// the digits up to the first character that is none. 0 when there are none.
quint64 scanHex(const QString& text, qsizetype position)
{
    while (position < text.size() && text.at(position).isSpace()) ++position;
    // This also applies after a "#": "#0xFFFF" counts as six characters but scans as FFFF, giving
    // red 0 and full green and blue.
    if (position + 1 < text.size() && text.at(position) == QLatin1Char('0') &&
        (text.at(position + 1) == QLatin1Char('x') || text.at(position + 1) == QLatin1Char('X')))
        position += 2;
    quint64 value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text.at(position).unicode();
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else break;
        // Each digit shifts the earlier ones up, so "1C" gives 1, then 16 + 12 = 28. Beyond
        // sixteen digits the highest are shifted out.
        value = value << 4 | quint64(digit);
    }
    return value;
}

// Dividing by 15 equals doubling the digit: 8/15 is the same as 88 hexadecimal, 136/255.
double nibble(quint64 value, int shift) { return double((value >> shift) & 0xF) / 15; }
double byte(quint64 value, int shift) { return double((value >> shift) & 0xFF) / 255; }

}  // namespace

QColor ColorComponents::toColor() const
{
    // Red, green or blue outside 0 to 1 gives an extended-range colour, but an alpha outside it
    // gives an invalid one.
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

ColorComponents hexColorComponents(const QString& hex, float alpha)
{
    const QStringList characters = ZarnKit::characters(hex);
    qsizetype prefix = 0;
    if (!characters.isEmpty() && characters.first() == QLatin1String("#")) prefix = 1;
    if (characters.size() >= 2 && characters.at(0) == QLatin1String("0") && characters.at(1) == QLatin1String("x"))
        prefix = 2;
    qsizetype position = 0;
    // The prefix is counted in characters while the scan needs a UTF-16 position, so the sizes are
    // added up.
    for (qsizetype i = 0; i < prefix; ++i) position += characters.at(i).size();

    const quint64 v = scanHex(hex, position);
    const double given = double(alpha);
    // The count chooses the layout even if scanning stopped early: "12GG34" has six characters but
    // scans as 12, leaving only blue, at 18/255. "333333" gives 51/255 = 0.2 in each channel.
    switch (characters.size() - prefix) {
    case 3: return {nibble(v, 8), nibble(v, 4), nibble(v, 0), given};
    case 4: return {nibble(v, 12), nibble(v, 8), nibble(v, 4), nibble(v, 0)};
    case 6: return {byte(v, 16), byte(v, 8), byte(v, 0), given};
    case 8: return {byte(v, 24), byte(v, 16), byte(v, 8), byte(v, 0)};
    default: return {0, 0, 0, given};
    }
}

QString hexText(qint64 value)
{
    return QString::number(quint64(value), 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

QColor colorWithHex(const QString& hex, float alpha) { return hexColorComponents(hex, alpha).toColor(); }
// Padding means an integer never uses the short forms: 0xABC becomes "000ABC", with green 0A and
// blue BC. Seven digits match no layout and give black.
QColor colorWithHex(qint64 value, float alpha) { return colorWithHex(hexText(value), alpha); }
QColor hexNSColor(const QString& hex) { return colorWithHex(hex, 1); }
QColor hexNSColor(qint64 value) { return colorWithHex(value, 1); }

QColor colorWithRGB(int red, int green, int blue, float alpha)
{
    return ColorComponents{double(red) / 255, double(green) / 255, double(blue) / 255, double(alpha)}.toColor();
}

ColorComponents rgba(const QColor& color)
{
    if (!color.isValid()) return {0, 0, 0, 0};
    // Converting an extended-range colour would lose its values outside 0 to 1, so it is read
    // directly.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

// The alpha is replaced, not multiplied. An invalid colour starts as transparent black, so it
// becomes black with the given alpha.
QColor withAlpha(const QColor& color, float alpha)
{
    ColorComponents components = rgba(color);
    components.alpha = double(alpha);
    return components.toColor();
}

QColor withRed(const QColor& color, int value)
{
    ColorComponents components = rgba(color);
    components.red = double(value) / 255;
    return components.toColor();
}

QColor withGreen(const QColor& color, int value)
{
    ColorComponents components = rgba(color);
    components.green = double(value) / 255;
    return components.toColor();
}

QColor withBlue(const QColor& color, int value)
{
    ColorComponents components = rgba(color);
    components.blue = double(value) / 255;
    return components.toColor();
}

QImage swatchImage(const QColor& color, qreal width, qreal height)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) return QImage();
    QImage image(qCeil(width), qCeil(height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, width, height), color);
    return image;
}

}  // namespace Zarn
