#include "MarkdownBounds.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace Zarn {

namespace {

// A table's delimiter row ("|:--|--:|"): pipes, dashes, colons and blanks,
// with at least one pipe and one dash.
bool isDelimiterRow(QStringView line)
{
    static const QRegularExpression row(QStringLiteral("^[ \\t]*\\|?[ \\t]*:?-+:?[ \\t]*(\\|[ \\t]*:?-*:?[ \\t]*)*$"));
    return line.contains(u'|') && row.match(line).hasMatch();
}

qsizetype cellsOf(QStringView line)
{
    return line.count(u'|') + 1;
}

// The fence marker ("```", "~~~~") that the line opens or closes, if any.
QStringView fenceOf(QStringView line)
{
    const QStringView text = line.trimmed();
    if (!text.startsWith(u"```") && !text.startsWith(u"~~~")) return {};
    qsizetype length = 0;
    while (length < text.size() && text.at(length) == text.front()) ++length;
    return text.first(length);
}

// The longest start of `line` within `bytes` of UTF-8, ending after a blank
// when there is one in its second half, otherwise on a character boundary.
QStringView fittingStart(QStringView line, qsizetype bytes)
{
    qsizetype length = std::min(line.size(), bytes);
    while (length > 0 && line.first(length).toUtf8().size() > bytes) length -= std::max<qsizetype>(1, length / 8);
    if (length <= 0) return {};
    const qsizetype blank = line.first(length).lastIndexOf(u' ');
    if (blank >= length / 2) return line.first(blank + 1);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.toString());
    graphemes.setPosition(int(length));
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    return line.first(std::max(0, int(graphemes.position())));
}

}  // namespace

MarkdownBounds MarkdownBounds::of(const QString& markdown)
{
    const QList<QStringView> lines = QStringView(markdown).split(u'\n');
    qsizetype bytes = 0;
    qsizetype cells = 0;
    qsizetype columns = 0;  // of the table the line is in; 0 outside tables
    QString fence;          // of the code block the line is in
    qsizetype kept = 0;     // characters of the text that stay
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        const qsizetype lineBytes = line.toUtf8().size() + 1;
        const QString openFence = fence;  // of the code block before the line
        if (!openFence.isEmpty()) {
            if (fenceOf(line).startsWith(fence)) fence.clear();
        } else if (const QStringView opened = fenceOf(line); !opened.isEmpty()) {
            fence = opened.toString();
            columns = 0;
        } else if (line.trimmed().isEmpty()) {
            columns = 0;
        } else if (columns == 0 && i + 1 < lines.size() && isDelimiterRow(lines.at(i + 1))) {
            columns = cellsOf(lines.at(i + 1));
        }
        // Every row is padded to its table's width; a longer row is first
        // split into all of its cells.
        if (columns > 0) cells += std::max(columns, cellsOf(line));
        if (bytes + lineBytes > kMaxBytes || cells > kMaxTableCells) {
            QString text = markdown.left(kept);
            // A long line of text keeps what fits; a table row goes whole.
            if (columns == 0 && cells <= kMaxTableCells) text += fittingStart(line, kMaxBytes - bytes);
            if (!openFence.isEmpty()) text += u'\n' + openFence;
            return {text + QStringLiteral("\n\n\u2026\n"), true};
        }
        bytes += lineBytes;
        kept += line.size() + 1;
    }
    return {markdown, false};
}

}  // namespace Zarn
