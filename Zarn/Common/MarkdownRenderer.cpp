#include "MarkdownRenderer.h"

#include "MarkdownDocument.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

namespace Zarn {

namespace {

constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tagfilter", "tasklist"};
// CMARK_OPT_UNSAFE stays off: that is the safe mode.
constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

struct Deleters {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

bool isResourceAddress(const char* url)
{
    return url && QByteArray(url).startsWith("qrc:/") &&
           !MarkdownDocument::resourcePath(QUrl(QString::fromUtf8(url))).isEmpty();
}

// An image from outside the resources gives way to its description (its
// child nodes), so nothing is ever fetched for it.
void replaceOutsideImages(cmark_node* root)
{
    QList<cmark_node*> images;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_IMAGE &&
            !isResourceAddress(cmark_node_get_url(node)))
            images << node;
    }
    cmark_iter_free(iter);
    for (cmark_node* image : images) {
        while (cmark_node* child = cmark_node_first_child(image)) cmark_node_insert_before(image, child);
        cmark_node_free(image);
    }
}

// The extensions register themselves in a global list: once, before the
// first parser, from whichever thread renders first.
void registerExtensions()
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
}

}  // namespace

QString MarkdownRenderer::html(const QString& markdown)
{
    registerExtensions();
    const std::unique_ptr<cmark_parser, Deleters> parser(cmark_parser_new(kOptions));
    for (const char* name : kExtensions)
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    const QByteArray text = markdown.toUtf8();
    cmark_parser_feed(parser.get(), text.constData(), size_t(text.size()));
    const std::unique_ptr<cmark_node, Deleters> root(cmark_parser_finish(parser.get()));
    replaceOutsideImages(root.get());

    char* rendered = cmark_render_html(root.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
    QString html = QString::fromUtf8(rendered);
    cmark_get_default_mem_allocator()->free(rendered);

    // The renderer's own markup for task items (text from the input is
    // escaped, so these strings come from nowhere else).
    html.replace(QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"), kCheckedBox.toString());
    html.replace(QStringLiteral("<input type=\"checkbox\" disabled=\"\" />"), kUncheckedBox.toString());
    // Qt's text engine strikes out <s> but ignores <del>.
    html.replace(QStringLiteral("<del>"), QStringLiteral("<s>"));
    html.replace(QStringLiteral("</del>"), QStringLiteral("</s>"));
    return html;
}

}  // namespace Zarn
