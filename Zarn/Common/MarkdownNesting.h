#pragma once

#include <cmark-gfm.h>

#include <limits>

namespace Zarn {

// How deep containers nest in what the view lays out. Qt's text engine
// spends time that grows faster than the text on every further level, of
// blocks (a line of 4,000 ">" took seconds) and of inline spans alike (20 KB
// of nested emphasis took 6.5 s), so a container past its limit gives way to
// what it holds, in its order, one level up: the rest renders flat and every
// word stays.
//
// Each block level also takes width from its lines (Qt indents a block
// quote on both sides, a list on the left), so blocks nest only as deep as
// leaves their lines room to read within the width they are laid out at.
struct MarkdownNesting {
    static constexpr int kMaxDepth = 16;       // block quotes and lists, counted together
    static constexpr int kMaxInlineDepth = 8;  // emphasis, strong and struck text, links, images
    // The pixels a level takes from its lines, as Qt's HTML import indents
    // it: a block quote's left and right margins, a list's indent width.
    static constexpr int kQuoteIndent = 80;
    static constexpr int kListIndent = 40;
    // What every line keeps at the deepest level, in ems of the body text.
    static constexpr int kReadableEms = 12;
    static constexpr int kUnboundedIndent = std::numeric_limits<int>::max();

    // How far blocks may be indented in all, laid out `width` pixels wide
    // with body text of `bodySize` pixels; at least 0.
    static int indentBudget(int width, double bodySize);

    // Flattens the tree of `root`, in one pass of each kind: block quotes and
    // lists past kMaxDepth or past `indentBudget`, and inline spans past
    // kMaxInlineDepth. Returns whether anything was flattened.
    static bool flatten(cmark_node* root, int indentBudget = kUnboundedIndent);
};

}  // namespace Zarn
