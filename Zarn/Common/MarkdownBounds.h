#pragma once

#include <QString>

namespace Zarn {

// What of a Markdown text the view renders. Parsing tables and laying them
// out grows faster than the text (a row's cells are padded to its header's
// width, one long row splits quadratically), so a text is cut at a line
// break before the first line that would pass either limit, and a "…"
// paragraph marks the cut.
struct MarkdownBounds {
    static constexpr qsizetype kMaxBytes = 32 * 1024;  // UTF-8
    static constexpr qsizetype kMaxTableCells = 500;    // over all tables

    QString text;
    bool cut = false;

    static MarkdownBounds of(const QString& markdown);
};

}  // namespace Zarn
