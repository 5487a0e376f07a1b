#pragma once

#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QtMath>

namespace ZarnTest {

// A word at every level ("level1", "level2", …) of `levels` block quotes and
// lists, in turn, one inside the other.
inline QString nestedNotes(int levels)
{
    QString text;
    QString prefix;
    for (int level = 1; level <= levels; ++level) {
        prefix += level % 2 ? QStringLiteral("> ") : QStringLiteral("- ");
        text += prefix + QStringLiteral("level%1\n").arg(level);
        // The item's later lines stand under its text.
        if (level % 2 == 0) prefix.replace(prefix.size() - 2, 2, QStringLiteral("  "));
    }
    return text;
}

// How much of its document's line width `block` gives up: its own margins
// and indents, and its list's indent.
inline int blockIndent(const QTextBlock& block)
{
    const QTextBlockFormat format = block.blockFormat();
    const qreal indentWidth = block.document()->indentWidth();
    qreal indent = format.leftMargin() + format.rightMargin() + format.indent() * indentWidth + format.textIndent();
    if (const QTextList* list = block.textList()) indent += list->format().indent() * indentWidth;
    return qCeil(indent);
}

}  // namespace ZarnTest
