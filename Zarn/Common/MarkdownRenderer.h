#pragma once

#include "MarkdownNesting.h"

#include <QString>

namespace Zarn {

// CommonMark with GitHub's extensions (tables, strikethrough, autolinks, task
// lists, the tag filter), parsed by cmark-gfm and rendered to HTML in its
// safe mode: raw HTML never passes through (each piece becomes a comment),
// and links and images with a dangerous scheme (javascript:, vbscript:,
// file:, data: other than images) lose their address. Images load only from
// the program's resources ("qrc:/..." naming a resource that exists): any
// other image is replaced by its description. Task-list boxes become the characters ☐ and ☑, since Qt's
// text engine draws no form controls, and struck text is marked <s>, which
// it knows (it ignores <del>). Containers nest as MarkdownNesting bounds them
// (within `indentBudget` pixels of block indent); deeper ones render flat.
// Very long words get places to wrap (MarkdownWordBreaks). Safe to call
// from any thread.
class MarkdownRenderer {
public:
    MarkdownRenderer() = delete;

    static QString html(const QString& markdown, int indentBudget = MarkdownNesting::kUnboundedIndent);

    static constexpr QStringView kUncheckedBox = u"\u2610";
    static constexpr QStringView kCheckedBox = u"\u2611";
};

}  // namespace Zarn
