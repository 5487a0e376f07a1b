/*
 * Resolves a Markdown theme into what Qt's text engine takes: colours, a body font and a style
 * sheet. styleSheet() passes the styles other than body and headings through cssRule(), which
 * resolves colours against the given palette and scales against the body size. Callers fetch
 * heading styles and the body font separately and apply them themselves.
 */
#include "MarkdownTheme.h"

#include "Platform/Overloaded.h"

#include <QFontDatabase>
#include <QStringList>

namespace Zarn {

QColor MarkdownColor::resolve(const QPalette& palette) const
{
    // Roles are read from the active group, so a colour stays the same when the window loses
    // focus.
    QColor color = std::visit(Platform::Overloaded{
                                  [&](QPalette::ColorRole role) { return palette.color(QPalette::Active, role); },
                                  [](const QColor& fixed) { return fixed; },
                              },
                              value);
    // Opacity multiplies the alpha the colour already has: 0.5 at an opacity of 0.1 becomes 0.05.
    if (opacity < 1) color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

namespace {

const MarkdownColor kSecondaryBackground = MarkdownColor::role(QPalette::Text, 0.1);

MarkdownStyle headingStyle(qreal scale)
{
    return {.fontScale = scale, .fontWeight = 600};
}

QString cssRule(const QString& selector, const MarkdownStyle& style, qreal surroundingSize, const QPalette& palette)
{
    QStringList declarations;
    // A fixed size wins over a scale. With 16 px around it, a scale of 0.85 gives 13.6, written as
    // 14px.
    if (style.fontSize)
        declarations << QStringLiteral("font-size: %1px").arg(qRound(*style.fontSize));
    else if (style.fontScale)
        declarations << QStringLiteral("font-size: %1px").arg(qRound(surroundingSize * *style.fontScale));
    if (style.fontWeight) declarations << QStringLiteral("font-weight: %1").arg(*style.fontWeight);
    if (style.monospaced)
        declarations << QStringLiteral("font-family: '%1'").arg(
            QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // HexArgb puts alpha first (#aarrggbb), the order Qt's style sheet parser reads, unlike CSS on
    // the web.
    if (style.foreground)
        declarations << QStringLiteral("color: %1").arg(style.foreground->resolve(palette).name(QColor::HexArgb));
    if (style.background)
        declarations << QStringLiteral("background-color: %1")
                            .arg(style.background->resolve(palette).name(QColor::HexArgb));
    // A style with nothing set, such as `emphasis` in document(), adds no rule, so Qt's own
    // rendering of the tag stands.
    if (declarations.isEmpty()) return {};
    return selector + QStringLiteral(" { ") + declarations.join(QStringLiteral("; ")) + QStringLiteral(" }\n");
}

}  // namespace

const MarkdownTheme& MarkdownTheme::document()
{
    // Made on the first call, which C++ guards against concurrent callers; the reference stays
    // valid until the program exits.
    static const MarkdownTheme theme{
        .text = {.fontSize = 16,
                 .foreground = MarkdownColor::role(QPalette::Text),
                 .background = MarkdownColor::role(QPalette::Base)},
        .strong = {.fontWeight = 600},
        .emphasis = {},
        .code = {.fontScale = 0.85, .background = kSecondaryBackground, .monospaced = true},
        .link = {.foreground = MarkdownColor::role(QPalette::Link)},
        .heading1 = headingStyle(2.0),
        .heading2 = headingStyle(1.5),
        .heading3 = headingStyle(1.25),
        .heading4 = headingStyle(1.0),
        .codeBlock = {.fontScale = 0.85,
                      .background = kSecondaryBackground,
                      .monospaced = true},
    };
    return theme;
}

const MarkdownStyle& MarkdownTheme::heading(int level) const
{
    switch (level) {
    case 1: return heading1;
    case 2: return heading2;
    case 3: return heading3;
    // Takes every other number too, 0 and negatives included, so no level fails.
    default: return heading4;
    }
}

qreal MarkdownTheme::bodySize() const
{
    return text.fontSize.value_or(16);
}

QFont MarkdownTheme::bodyFont() const
{
    QFont font;
    // The size must be set in pixels: MarkdownBuild reads pixelSize() for its indent budget, and
    // Qt returns -1 there for a font sized in points.
    font.setPixelSize(qRound(bodySize()));
    if (text.fontWeight) font.setWeight(QFont::Weight(*text.fontWeight));
    if (text.monospaced) font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    return font;
}

QString MarkdownTheme::styleSheet(const QPalette& palette) const
{
    // Each scale below is of this size, wherever the element stands in the text.
    const qreal body = bodySize();
    QString css;
    css += cssRule(QStringLiteral("strong"), strong, body, palette);
    css += cssRule(QStringLiteral("em"), emphasis, body, palette);
    css += cssRule(QStringLiteral("code"), code, body, palette);
    css += cssRule(QStringLiteral("a"), link, body, palette);
    css += cssRule(QStringLiteral("pre"), codeBlock, body, palette);
    // Tables: spaced cells with thin rules.
    css += QStringLiteral("table { border-collapse: collapse; margin-top: 8px; margin-bottom: 8px }\n"
                          "th, td { padding: 4px 10px; border: 1px solid %1 }\n")
               .arg(MarkdownColor::role(QPalette::Text, 0.25).resolve(palette).name(QColor::HexArgb));
    // Inline code inside a block keeps the block's size.
    css += QStringLiteral("pre code { font-size: %1px }\n").arg(qRound(body * codeBlock.fontScale.value_or(1)));
    return css;
}

}  // namespace Zarn
