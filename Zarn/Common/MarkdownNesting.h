#pragma once

#include <cmark-gfm.h>

namespace Zarn {

// How deep block quotes and lists nest in what the view lays out. Qt's text
// engine spends time that grows faster than the text on every further level
// (a line of 4,000 ">" took seconds), so a container past the limit gives
// way to its blocks, in their order, one level up: the rest renders flat and
// every word stays.
struct MarkdownNesting {
    static constexpr int kMaxDepth = 16;  // block quotes and lists, counted together

    // Flattens the tree of `root` past kMaxDepth, in one pass. Returns
    // whether anything was flattened.
    static bool flatten(cmark_node* root);
};

}  // namespace Zarn
