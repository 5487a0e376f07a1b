#include "MarkdownRenderer.h"

#include "MarkdownDocument.h"
#include "MarkdownParse.h"
#include "MarkdownWordBreaks.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace Zarn {

namespace {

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

}  // namespace

QString MarkdownRenderer::html(const QString& markdown, int indentBudget)
{
    const MarkdownParse parsed(markdown.toUtf8());
    replaceOutsideImages(parsed.root());
    MarkdownNesting::flatten(parsed.root(), indentBudget);
    MarkdownWordBreaks::insert(parsed.root());
    char* rendered = cmark_render_html(parsed.root(), MarkdownParse::kOptions, parsed.extensions());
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
