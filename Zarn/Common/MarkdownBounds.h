#pragma once

#include "ClusterBounds.h"

#include <QString>

namespace Zarn {

// What of a Markdown text the view renders. Laying out tables grows faster
// than the text (every row is padded to its table's width), and the view
// lays out the whole document once more on the GUI thread as it takes it
// (at about a tenth of a millisecond a cell), so a text is cut
// at a line break before the first line that would pass either limit, and a
// "…" paragraph marks the cut. The bytes are counted on the text; the cells
// on cmark-gfm's tree of it, whatever holds the table (a block quote, a list
// item, both nested), so that they are the cells the view would lay out.
// What shaping one user-perceived character may cost is bounded first
// (ClusterBounds), before the bytes are counted. Linear in the text: no
// pattern that can backtrack.
struct MarkdownBounds {
    static constexpr qsizetype kMaxBytes = 32 * 1024;  // UTF-8
    static constexpr qsizetype kMaxTableCells = 300;    // over all tables
    static constexpr int kMaxMarks = ClusterBounds::kMaxMarks;  // on one character

    QString text;
    bool cut = false;

    static MarkdownBounds of(const QString& markdown);
};

}  // namespace Zarn
