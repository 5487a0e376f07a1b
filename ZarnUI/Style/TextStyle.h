#pragma once

#include <QFont>

#include <optional>

namespace ZarnUI {

// The text styles the screens name, as fonts. Sizes follow the original
// design's ratios to its 13-point body text, applied to the desktop's own
// font, so a user's larger font grows every style alike.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2,
};

// "largeTitle", "title2"...; absent for other texts.
std::optional<TextStyle> textStyleFromName(const QString& name);

// The style's font on top of `base` (the application font when absent).
QFont font(TextStyle style, std::optional<QFont> base = std::nullopt);

// "The system font of size N" with a weight: N logical pixels, the size the
// original design means by points.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal, std::optional<QFont> base = std::nullopt);

// A font of `base` at `share` of its size ("a monospaced variant at 0.85 of
// the surrounding size").
QFont relativeFont(const QFont& base, qreal share);

}  // namespace ZarnUI
