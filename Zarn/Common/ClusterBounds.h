#pragma once

#include <QString>

namespace Zarn {

// What one text of a server may cost the text engine. Shaping grows with
// the code points of a user-perceived character (a grapheme cluster): a
// letter with thousands of combining marks, an emoji with thousands of skin
// tone modifiers, a run of conjoining jamo each take about as long as a page
// of text, and each emoji costs as much as a line of text (its colour
// glyph is looked up and drawn on its own). So each cluster keeps its first
// kMaxCodePoints code points, and a text keeps its first kMaxEmoji emoji
// and loses the further ones. Linear in the text.
struct ClusterBounds {
    static constexpr int kMaxMarks = 8;                     // after a cluster's first code point
    static constexpr int kMaxCodePoints = 1 + kMaxMarks;    // in one cluster
    static constexpr int kMaxEmoji = 64;                    // in one text, sequences or not

    // `text` within the bounds; `text` itself when nothing was dropped.
    static QString of(const QString& text);
};

}  // namespace Zarn
