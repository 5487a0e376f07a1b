/*
 * Builds fonts by scaling a base font's pixel size with a style's ratio to 13-point body text. A
 * name becomes a style through the table, and font() reads that style's row back for size and
 * weight. All the fonts returned here pass through withPixelSize, so they carry whole pixel sizes.
 */
#include "TextStyle.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <array>

namespace ZarnUI {

namespace {

struct StyleMetrics {
    const char* name;
    qreal points;  // in the original design, whose body text is 13
    QFont::Weight weight;
};

constexpr qreal kBodyPoints = 13;

// Rows must keep the order of TextStyle's enumerators, because index and enum are cast into each
// other.
constexpr std::array<StyleMetrics, 11> kStyles = {{
    {"largeTitle", 26, QFont::Normal},
    {"title", 22, QFont::Normal},
    {"title2", 17, QFont::Normal},
    {"title3", 15, QFont::Normal},
    {"headline", 13, QFont::Bold},
    {"subheadline", 11, QFont::Normal},
    {"body", 13, QFont::Normal},
    {"callout", 12, QFont::Normal},
    {"footnote", 10, QFont::Normal},
    {"caption", 10, QFont::Normal},
    {"caption2", 10, QFont::Medium},
}};

// The base font's size in logical pixels, whichever way it was given.
qreal pixelSize(const QFont& font)
{
    // QFont gives -1 here when its size was set in points; QFontInfo then resolves the pixels.
    if (font.pixelSize() > 0) return font.pixelSize();
    return QFontInfo(font).pixelSize();
}

QFont withPixelSize(QFont font, qreal pixels)
{
    // Qt refuses sizes of zero or less, hence the floor of 1.
    font.setPixelSize(qMax(1, qRound(pixels)));
    return font;
}

}  // namespace

std::optional<TextStyle> textStyleFromName(const QString& name)
{
    for (std::size_t i = 0; i < kStyles.size(); ++i)
        if (name == QLatin1String(kStyles[i].name)) return static_cast<TextStyle>(i);
    return std::nullopt;
}

QFont font(TextStyle style, std::optional<QFont> base)
{
    const StyleMetrics& metrics = kStyles.at(static_cast<std::size_t>(style));
    const QFont from = base.value_or(QGuiApplication::font());
    // A 16 px base gives title 16 * 22 / 13 = 27.08, so 27 px.
    QFont result = withPixelSize(from, pixelSize(from) * metrics.points / kBodyPoints);
    result.setWeight(metrics.weight);
    return result;
}

QFont systemFont(qreal size, QFont::Weight weight, std::optional<QFont> base)
{
    QFont result = withPixelSize(base.value_or(QGuiApplication::font()), size);
    result.setWeight(weight);
    return result;
}

QFont relativeFont(const QFont& base, qreal share) { return withPixelSize(base, pixelSize(base) * share); }

}  // namespace ZarnUI
