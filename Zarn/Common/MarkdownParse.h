#pragma once

#include <QByteArray>

#include <cmark-gfm.h>

#include <memory>

namespace Zarn {

// A Markdown text as cmark-gfm parses it for the view: CommonMark with
// GitHub's tables, strikethrough, autolinks, tag filter and task lists, in
// safe mode (raw HTML stays out). Parsing is linear in the text. Any thread.
class MarkdownParse {
public:
    explicit MarkdownParse(const QByteArray& utf8);

    cmark_node* root() const { return root_.get(); }
    // The extensions the tree was parsed with, for rendering it.
    cmark_llist* extensions() const;

    static constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

    // Whether `node` is an inline span that holds others: emphasis, strong
    // or struck text, a link, an image.
    static bool isSpan(cmark_node* node);

private:
    struct Deleters {
        void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
        void operator()(cmark_node* node) const { cmark_node_free(node); }
    };

    std::unique_ptr<cmark_parser, Deleters> parser_;
    std::unique_ptr<cmark_node, Deleters> root_;
};

}  // namespace Zarn
