#pragma once

#include "MarkdownDocument.h"

#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace Zarn {

// A document built on a worker and not taken: deleted in its own thread.
struct LaterDeleter {
    void operator()(QTextDocument* document) const { document->deleteLater(); }
};
using BuiltDocument = std::unique_ptr<MarkdownDocument, LaterDeleter>;

// One text's document for the Markdown view, made on any thread: the text
// bounded (MarkdownBounds), rendered with its blocks nested as deep as
// `width` leaves room for (MarkdownNesting), built under `look` and laid out
// at `width`, then handed to `owner`'s thread. Before each step, and before
// each block it lays out, it asks `stop`: a build that is told to stop
// returns nothing at once and leaves its document to be deleted.
struct MarkdownBuild {
    using Stop = std::function<bool()>;

    QString html;
    BuiltDocument shown;
    int width = 0;   // that it is laid out at
    int height = 0;  // of the text at that width

    static std::shared_ptr<MarkdownBuild> of(const QString& text, const MarkdownDocumentLook& look, int width,
                                             QThread* owner, const Stop& stop);
};

}  // namespace Zarn
