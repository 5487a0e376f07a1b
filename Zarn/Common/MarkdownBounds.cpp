#include "MarkdownBounds.h"

#include "ClusterBounds.h"
#include "MarkdownParse.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <cmark-gfm-core-extensions.h>

#include <algorithm>
#include <cstring>

namespace Zarn {

namespace {

const QString kMark = QStringLiteral("\n\n\u2026\n");

// Lines end as cmark-gfm ends them: at "\n", "\r\n" or a lone "\r".
qsizetype endOfLine(const QString& text, qsizetype start)
{
    qsizetype end = start;
    while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r') ++end;
    return end;
}

// The length of the line end at `end` (0 at the end of the text).
qsizetype lineEndLength(const QString& text, qsizetype end)
{
    if (end >= text.size()) return 0;
    return text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1;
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

// The text within the byte budget, cut before the first line that passes it
// (a long line of text keeps what fits) and before a line of more cells than
// the whole budget, whether or not it turns out a table row: the row would be
// split into all of them first. An open code block is closed before the mark.
MarkdownBounds withinBytes(const QString& markdown)
{
    qsizetype bytes = 0;
    QString fence;  // of the code block the line is in
    for (qsizetype start = 0; start <= markdown.size();) {
        const qsizetype end = endOfLine(markdown, start);
        const qsizetype lineEnd = lineEndLength(markdown, end);
        const QStringView line = QStringView(markdown).sliced(start, end - start);
        const qsizetype lineBytes = line.toUtf8().size() + lineEnd;
        const QString openFence = fence;  // of the code block before the line
        if (!fence.isEmpty()) {
            if (fenceOf(line).startsWith(fence)) fence.clear();
        } else if (const QStringView opened = fenceOf(line); !opened.isEmpty()) {
            fence = opened.toString();
        }
        const bool tooManyCells = line.count(u'|') + 1 > MarkdownBounds::kMaxTableCells;
        if (bytes + lineBytes > MarkdownBounds::kMaxBytes || tooManyCells) {
            QString text = markdown.left(start);
            if (!tooManyCells) text += fittingStart(line, MarkdownBounds::kMaxBytes - bytes);
            if (!openFence.isEmpty()) text += u'\n' + openFence;
            return {text, true};
        }
        bytes += lineBytes;
        start = end + std::max<qsizetype>(lineEnd, 1);
    }
    return {markdown, false};
}

qsizetype childCount(cmark_node* node)
{
    qsizetype count = 0;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) ++count;
    return count;
}

// The line (from 1) that `row` of `table` stands on. The header row carries
// the line of the paragraph it was taken from; the delimiter row follows it.
int lineOf(cmark_node* table, cmark_node* row)
{
    if (row != cmark_node_first_child(table)) return cmark_node_get_start_line(row);
    cmark_node* body = cmark_node_next(row);
    return body ? cmark_node_get_start_line(body) - 2 : cmark_node_get_end_line(table) - 1;
}

// The line (from 1) of the first table row that would pass the cell budget;
// 0 when every table fits. Each row counts as wide as its table, the cells
// it was padded with included.
int firstLineOverCellBudget(cmark_node* root)
{
    qsizetype cells = 0;
    int line = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE && line == 0;
         event = cmark_iter_next(iter)) {
        cmark_node* table = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || std::strcmp(cmark_node_get_type_string(table), "table") != 0) continue;
        const qsizetype columns = cmark_gfm_extensions_get_table_columns(table);
        for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
            cells += std::max(columns, childCount(row));
            if (cells > MarkdownBounds::kMaxTableCells) {
                line = lineOf(table, row);
                break;
            }
        }
    }
    cmark_iter_free(iter);
    return line;
}

// Where line `line` (from 1) of `text` starts.
qsizetype startOfLine(const QString& text, int line)
{
    qsizetype position = 0;
    for (int current = 1; current < line && position < text.size(); ++current) {
        const qsizetype end = endOfLine(text, position);
        position = end + std::max<qsizetype>(lineEndLength(text, end), 1);
    }
    return std::min(position, text.size());
}

}  // namespace

MarkdownBounds MarkdownBounds::of(const QString& markdown)
{
    MarkdownBounds bounds = withinBytes(ClusterBounds::of(markdown));
    const MarkdownParse parsed(bounds.text.toUtf8());
    if (const int line = firstLineOverCellBudget(parsed.root()); line > 0)
        return {bounds.text.left(startOfLine(bounds.text, line)) + kMark, true};
    if (bounds.cut) bounds.text += kMark;
    return bounds;
}

}  // namespace Zarn
