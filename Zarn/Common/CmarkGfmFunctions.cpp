/*
 * Fills one table of cmark-gfm function pointers from two libraries and hands out that same table
 * on each later call. The first resolved() runs resolveTable(), which looks the functions up and
 * registers the core extensions before the table is given out. errorString() asks the same two
 * library objects, so it reports on the lookup that resolved() made.
 */
#include "CmarkGfmFunctions.h"

#include "Platform/OnDemandLibrary.h"
#include "Platform/OnDemandLibraryNames.h"

#include <optional>

namespace Zarn {

namespace {

struct Libraries {
    Platform::OnDemandLibrary core{Platform::Soname::cmarkGfm};
    Platform::OnDemandLibrary extensions{Platform::Soname::cmarkGfmExtensions};
};

Libraries& libraries()
{
    // Made on first use and then shared: the lookup and errorString() must see the same objects,
    // or the reason for a failure would be lost.
    static Libraries opened;
    return opened;
}

// For cmark_iter_new this gives {&table.cmark_iter_new, "cmark_iter_new"}, so a member must be
// spelled exactly like the library's symbol.
#define ZARN_CMARK_FUNCTION(name) std::pair{&table.name, #name}

std::optional<CmarkGfmFunctions> resolveTable()
{
    CmarkGfmFunctions table;
    // A failure in the core library ends the test, and the extensions are then not tried.
    if (!libraries().core.resolve(
            ZARN_CMARK_FUNCTION(cmark_find_syntax_extension), ZARN_CMARK_FUNCTION(cmark_get_default_mem_allocator),
            ZARN_CMARK_FUNCTION(cmark_iter_free), ZARN_CMARK_FUNCTION(cmark_iter_get_node),
            ZARN_CMARK_FUNCTION(cmark_iter_new), ZARN_CMARK_FUNCTION(cmark_iter_next),
            ZARN_CMARK_FUNCTION(cmark_node_first_child), ZARN_CMARK_FUNCTION(cmark_node_free),
            ZARN_CMARK_FUNCTION(cmark_node_get_type), ZARN_CMARK_FUNCTION(cmark_node_get_url),
            ZARN_CMARK_FUNCTION(cmark_node_insert_before), ZARN_CMARK_FUNCTION(cmark_parser_attach_syntax_extension),
            ZARN_CMARK_FUNCTION(cmark_parser_feed), ZARN_CMARK_FUNCTION(cmark_parser_finish),
            ZARN_CMARK_FUNCTION(cmark_parser_free), ZARN_CMARK_FUNCTION(cmark_parser_get_syntax_extensions),
            ZARN_CMARK_FUNCTION(cmark_parser_new), ZARN_CMARK_FUNCTION(cmark_render_html)) ||
        !libraries().extensions.resolve(ZARN_CMARK_FUNCTION(cmark_gfm_core_extensions_ensure_registered)))
        return std::nullopt;
    table.cmark_gfm_core_extensions_ensure_registered();
    return table;
}

#undef ZARN_CMARK_FUNCTION

}  // namespace

const CmarkGfmFunctions* CmarkGfmFunctions::resolved()
{
    // A failure is kept too: later calls return nullptr without another attempt.
    static const std::optional<CmarkGfmFunctions> table = resolveTable();
    return table ? &*table : nullptr;
}

QString CmarkGfmFunctions::errorString()
{
    const QString core = libraries().core.errorString();
    return core.isEmpty() ? libraries().extensions.errorString() : core;
}

}  // namespace Zarn
