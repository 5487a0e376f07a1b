/*
 * Takes one text through bounding, rendering, document building and layout on the calling thread,
 * and yields either a complete result or a null pointer. Until the last step a local pointer owns
 * the document, so an early return deletes it on the thread that made it.
 */
#include "MarkdownBuild.h"

#include "MarkdownBounds.h"
#include "MarkdownRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QThread>

#include <cmath>

namespace Zarn {

std::shared_ptr<MarkdownBuild> MarkdownBuild::of(const QString& text, const MarkdownDocumentLook& look, int width,
                                                 QThread* owner, const Stop& stop)
{
    if (stop()) return nullptr;
    auto built = std::make_shared<MarkdownBuild>();
    // A width of 600 with a 16 px font leaves 600 - 12 * 16 = 408 px of indent.
    const int indent = MarkdownNesting::indentBudget(width, look.font.pixelSize());
    built->html = MarkdownRenderer::html(MarkdownBounds::of(text).text, indent);
    built->width = width;
    if (stop()) return nullptr;
    std::unique_ptr<MarkdownDocument> document = MarkdownDocument::build(built->html, look);
    // Block by block, so that a stop is seen within one block's layout.
    document->setTextWidth(width);
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (stop()) return nullptr;
        layout->blockBoundingRect(block);
    }
    built->height = int(std::ceil(document->size().height()));
    if (stop()) return nullptr;
    // A QObject can only be pushed away by the thread it lives in, so this runs here, before
    // `shown` takes ownership.
    document->moveToThread(owner);
    built->shown.reset(document.release());
    return built;
}

}  // namespace Zarn
