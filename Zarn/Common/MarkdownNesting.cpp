#include "MarkdownNesting.h"

#include <QList>

namespace Zarn {

namespace {

bool isNestingContainer(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST;
}

// A container whose children are blocks of any kind: where a flattened
// block may stand.
bool holdsBlocks(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_ITEM;
}

// The blocks under `container` that hold content of their own (paragraphs,
// headings, code, tables…), in document order.
QList<cmark_node*> contentBlocks(cmark_node* container)
{
    QList<cmark_node*> blocks;
    cmark_iter* iter = cmark_iter_new(container);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || node == container) continue;
        cmark_node* parent = cmark_node_parent(node);
        if (holdsBlocks(parent) && !isNestingContainer(node)) blocks << node;
    }
    cmark_iter_free(iter);
    return blocks;
}

// Puts the content blocks of `container` in its place and frees it.
void replaceByItsBlocks(cmark_node* container)
{
    // Paragraphs in a tight list run together without their own lines; the
    // list that now holds several of them is loose.
    cmark_node* holder = cmark_node_parent(container);
    if (cmark_node_get_type(holder) == CMARK_NODE_ITEM) cmark_node_set_list_tight(cmark_node_parent(holder), 0);
    for (cmark_node* block : contentBlocks(container)) cmark_node_insert_before(container, block);
    cmark_node_free(container);
}

}  // namespace

bool MarkdownNesting::flatten(cmark_node* root)
{
    // The outermost containers past the limit: everything deeper lies inside them.
    QList<cmark_node*> tooDeep;
    int depth = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (!isNestingContainer(node)) continue;
        if (event == CMARK_EVENT_EXIT) {
            --depth;
        } else if (++depth == kMaxDepth + 1) {
            tooDeep << node;
        }
    }
    cmark_iter_free(iter);
    for (cmark_node* container : tooDeep) replaceByItsBlocks(container);
    return !tooDeep.isEmpty();
}

}  // namespace Zarn
