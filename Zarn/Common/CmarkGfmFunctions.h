#pragma once

#include <QString>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace Zarn {

// The functions of cmark-gfm and its extensions that the Markdown renderer
// calls. The program does not link them: they are opened when a text is
// first rendered, and the core extensions are registered then, once.
struct CmarkGfmFunctions {
    decltype(&::cmark_find_syntax_extension) cmark_find_syntax_extension = nullptr;
    decltype(&::cmark_get_default_mem_allocator) cmark_get_default_mem_allocator = nullptr;
    decltype(&::cmark_iter_free) cmark_iter_free = nullptr;
    decltype(&::cmark_iter_get_node) cmark_iter_get_node = nullptr;
    decltype(&::cmark_iter_new) cmark_iter_new = nullptr;
    decltype(&::cmark_iter_next) cmark_iter_next = nullptr;
    decltype(&::cmark_node_first_child) cmark_node_first_child = nullptr;
    decltype(&::cmark_node_free) cmark_node_free = nullptr;
    decltype(&::cmark_node_get_type) cmark_node_get_type = nullptr;
    decltype(&::cmark_node_get_url) cmark_node_get_url = nullptr;
    decltype(&::cmark_node_insert_before) cmark_node_insert_before = nullptr;
    decltype(&::cmark_parser_attach_syntax_extension) cmark_parser_attach_syntax_extension = nullptr;
    decltype(&::cmark_parser_feed) cmark_parser_feed = nullptr;
    decltype(&::cmark_parser_finish) cmark_parser_finish = nullptr;
    decltype(&::cmark_parser_free) cmark_parser_free = nullptr;
    decltype(&::cmark_parser_get_syntax_extensions) cmark_parser_get_syntax_extensions = nullptr;
    decltype(&::cmark_parser_new) cmark_parser_new = nullptr;
    decltype(&::cmark_render_html) cmark_render_html = nullptr;
    // From cmark-gfm-extensions.
    decltype(&::cmark_gfm_core_extensions_ensure_registered) cmark_gfm_core_extensions_ensure_registered = nullptr;

    // The table, resolved on the first call from any thread; nullptr when a
    // library or one of its functions is missing, and errorString() says why.
    static const CmarkGfmFunctions* resolved();
    static QString errorString();
};

}  // namespace Zarn
