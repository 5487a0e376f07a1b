#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>
#include <variant>

namespace Zarn {

// A colour of a Markdown style: fixed, or a role of the showing widget's
// palette (so a theme follows the window's light or dark scheme), at an
// opacity.
struct MarkdownColor {
    std::variant<QPalette::ColorRole, QColor> value;
    qreal opacity = 1;

    static MarkdownColor role(QPalette::ColorRole role, qreal opacity = 1) { return {role, opacity}; }
    static MarkdownColor fixed(QColor color) { return {color}; }
    static MarkdownColor clear() { return {QColor(Qt::transparent)}; }

    QColor resolve(const QPalette& palette) const;
    friend bool operator==(const MarkdownColor&, const MarkdownColor&) = default;
};

// One style of a Markdown theme; what is left empty comes from the
// surrounding text. Sizes are points as the desktop's own toolkits count
// them on screen: one logical pixel each, whatever the display's DPI.
struct MarkdownStyle {
    std::optional<qreal> fontSize;   // points (logical pixels)
    std::optional<qreal> fontScale;  // of the surrounding size
    std::optional<int> fontWeight;   // CSS weights: 400 regular, 600 semibold, 700 bold
    std::optional<MarkdownColor> foreground;
    std::optional<MarkdownColor> background;
    bool monospaced = false;

    friend bool operator==(const MarkdownStyle&, const MarkdownStyle&) = default;
};

// The look of the Markdown view, style by style. `document()` is the view's
// own theme; other themes start from it and replace whole styles.
struct MarkdownTheme {
    MarkdownStyle text;  // the body; fontSize is the base of every scale
    MarkdownStyle strong;
    MarkdownStyle emphasis;
    MarkdownStyle code;  // inline code
    MarkdownStyle link;
    MarkdownStyle heading1;
    MarkdownStyle heading2;
    MarkdownStyle heading3;
    MarkdownStyle heading4;
    MarkdownStyle codeBlock;

    // Body 16 pt in the palette's text and base colours; code monospaced at
    // 0.85 of the surrounding size on a secondary background (the text
    // colour, faint, so it shows on light and dark windows alike);
    // strong text semibold; links in the link colour.
    static const MarkdownTheme& document();

    // The heading style of a level (1-6; 5 and 6 share the fourth).
    const MarkdownStyle& heading(int level) const;
    qreal bodySize() const;
    // The body font for a showing widget.
    QFont bodyFont() const;
    // The default style sheet of the rendered document: every style but the
    // body's (which is the document's font and palette) and the headings'
    // (applied to each heading's text, so a background hugs the label).
    QString styleSheet(const QPalette& palette) const;

    friend bool operator==(const MarkdownTheme&, const MarkdownTheme&) = default;
};

}  // namespace Zarn
