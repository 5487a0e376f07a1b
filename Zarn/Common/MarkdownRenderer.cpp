#include "MarkdownRenderer.h"

#include "CmarkGfmFunctions.h"
#include "MarkdownDocument.h"

#include "ZarnKit/Logging.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace Zarn {

namespace {

constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tagfilter", "tasklist"};
// CMARK_OPT_UNSAFE stays off: that is the safe mode.
constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;

struct Deleters {
    const CmarkGfmFunctions* cmark;
    void operator()(cmark_parser* parser) const { cmark->cmark_parser_free(parser); }
    void operator()(cmark_node* node) const { cmark->cmark_node_free(node); }
};

bool isResourceAddress(const char* url)
{
    return url && QByteArray(url).startsWith("qrc:/") &&
           !MarkdownDocument::resourcePath(QUrl(QString::fromUtf8(url))).isEmpty();
}

// An image from outside the resources gives way to its description (its
// child nodes), so nothing is ever fetched for it.
void replaceOutsideImages(const CmarkGfmFunctions& cmark, cmark_node* root)
{
    QList<cmark_node*> images;
    cmark_iter* iter = cmark.cmark_iter_new(root);
    for (cmark_event_type event = cmark.cmark_iter_next(iter); event != CMARK_EVENT_DONE;
         event = cmark.cmark_iter_next(iter)) {
        cmark_node* node = cmark.cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark.cmark_node_get_type(node) == CMARK_NODE_IMAGE &&
            !isResourceAddress(cmark.cmark_node_get_url(node)))
            images << node;
    }
    cmark.cmark_iter_free(iter);
    for (cmark_node* image : images) {
        while (cmark_node* child = cmark.cmark_node_first_child(image)) cmark.cmark_node_insert_before(image, child);
        cmark.cmark_node_free(image);
    }
}

}  // namespace

namespace {

// Without the Markdown library the text still shows: as it is written, in
// paragraphs at its blank lines.
QString plainParagraphs(const QString& markdown)
{
    QString html;
    for (const QString& paragraph : markdown.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts))
        html += QStringLiteral("<p>") + paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                QStringLiteral("</p>");
    return html;
}

}  // namespace

QString MarkdownRenderer::html(const QString& markdown)
{
    const CmarkGfmFunctions* cmark = CmarkGfmFunctions::resolved();
    if (!cmark) {
        static std::once_flag reported;
        std::call_once(reported, [] {
            ZarnKit::clog(ZarnKit::LogLevel::error,
                          QStringLiteral("Markdown is not rendered: ") + CmarkGfmFunctions::errorString());
        });
        return plainParagraphs(markdown);
    }

    const std::unique_ptr<cmark_parser, Deleters> parser(cmark->cmark_parser_new(kOptions), Deleters{cmark});
    for (const char* name : kExtensions)
        if (cmark_syntax_extension* extension = cmark->cmark_find_syntax_extension(name))
            cmark->cmark_parser_attach_syntax_extension(parser.get(), extension);
    const QByteArray text = markdown.toUtf8();
    cmark->cmark_parser_feed(parser.get(), text.constData(), size_t(text.size()));
    const std::unique_ptr<cmark_node, Deleters> root(cmark->cmark_parser_finish(parser.get()), Deleters{cmark});
    replaceOutsideImages(*cmark, root.get());

    char* rendered =
        cmark->cmark_render_html(root.get(), kOptions, cmark->cmark_parser_get_syntax_extensions(parser.get()));
    QString html = QString::fromUtf8(rendered);
    cmark->cmark_get_default_mem_allocator()->free(rendered);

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
