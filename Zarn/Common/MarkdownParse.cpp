#include "MarkdownParse.h"

#include <cmark-gfm-core-extensions.h>

#include <cstring>

namespace Zarn {

namespace {

constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tagfilter", "tasklist"};

// The extensions register themselves in a global list: once, before the
// first parser, from whichever thread parses first.
void registerExtensions()
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
}

}  // namespace

// CMARK_OPT_UNSAFE stays off: that is the safe mode.
MarkdownParse::MarkdownParse(const QByteArray& utf8)
{
    registerExtensions();
    parser_.reset(cmark_parser_new(kOptions));
    for (const char* name : kExtensions)
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser_.get(), extension);
    cmark_parser_feed(parser_.get(), utf8.constData(), size_t(utf8.size()));
    root_.reset(cmark_parser_finish(parser_.get()));
}

bool MarkdownParse::isSpan(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE: return true;
    default: return std::strcmp(cmark_node_get_type_string(node), "strikethrough") == 0;
    }
}

cmark_llist* MarkdownParse::extensions() const
{
    return cmark_parser_get_syntax_extensions(parser_.get());
}

}  // namespace Zarn
