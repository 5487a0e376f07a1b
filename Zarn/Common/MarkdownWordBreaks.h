#pragma once

#include <cmark-gfm.h>

namespace Zarn {

// Where a very long word may wrap. Qt's text engine lays a word longer than
// its line out in time that grows faster than the word (32 KB of one word
// held the window for a third of a second), so a run of characters without
// a space, spread over any number of spans of a block, gets an invisible
// break opportunity (U+200B) after every kLongWord user-perceived characters.
// Only shown text changes: link addresses and code blocks stay as they are.
struct MarkdownWordBreaks {
    static constexpr int kLongWord = 48;

    // Adds the breaks to the text and inline code of the tree of `root`, in
    // one pass. Returns whether it added any.
    static bool insert(cmark_node* root);
};

}  // namespace Zarn
