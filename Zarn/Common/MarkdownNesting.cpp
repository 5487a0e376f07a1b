#include "MarkdownNesting.h"

#include "MarkdownParse.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace Zarn {

namespace {

bool isNestingContainer(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST;
}

int indentOf(cmark_node* container)
{
    return cmark_node_get_type(container) == CMARK_NODE_BLOCK_QUOTE ? MarkdownNesting::kQuoteIndent
                                                                     : MarkdownNesting::kListIndent;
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

// Puts the children of `span` in its place and frees it.
void replaceByItsChildren(cmark_node* span)
{
    while (cmark_node* child = cmark_node_first_child(span)) cmark_node_insert_before(span, child);
    cmark_node_free(span);
}

// The outermost block containers too deep or indented too far: everything
// deeper lies inside them.
QList<cmark_node*> blocksTooDeep(cmark_node* root, int indentBudget)
{
    QList<cmark_node*> tooDeep;
    QList<int> indents{0};  // of the open containers, outermost first, after the document's 0
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (!isNestingContainer(node)) continue;
        if (event == CMARK_EVENT_EXIT) {
            indents.removeLast();
            continue;
        }
        const int indent = indents.last() + indentOf(node);
        if (indents.size() > MarkdownNesting::kMaxDepth || indent > indentBudget) {
            tooDeep << node;
            // On past its content: the iterator goes on after the node's exit.
            cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
        } else {
            indents << indent;
        }
    }
    cmark_iter_free(iter);
    return tooDeep;
}

// Every inline span past the limit, outer ones first.
QList<cmark_node*> spansTooDeep(cmark_node* root)
{
    QList<cmark_node*> tooDeep;
    int depth = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (!MarkdownParse::isSpan(node)) continue;
        if (event == CMARK_EVENT_EXIT)
            --depth;
        else if (++depth > MarkdownNesting::kMaxInlineDepth)
            tooDeep << node;
    }
    cmark_iter_free(iter);
    return tooDeep;
}

}  // namespace

int MarkdownNesting::indentBudget(int width, double bodySize)
{
    return std::max(0, width - int(std::ceil(kReadableEms * bodySize)));
}

bool MarkdownNesting::flatten(cmark_node* root, int indentBudget)
{
    const QList<cmark_node*> blocks = blocksTooDeep(root, indentBudget);
    for (cmark_node* container : blocks) replaceByItsBlocks(container);
    // Each span freed holds none of the others any more: their children
    // moved up before it went.
    const QList<cmark_node*> spans = spansTooDeep(root);
    for (cmark_node* span : spans) replaceByItsChildren(span);
    return !blocks.isEmpty() || !spans.isEmpty();
}

}  // namespace Zarn
