#pragma once

#include <QFont>
#include <QTextCharFormat>
#include <QTextDocument>

#include <array>
#include <memory>

namespace Zarn {

// What a rendered Markdown document looks like: the theme resolved against
// the showing widget's palette, on the GUI thread, so that the document
// itself can be built on any thread.
struct MarkdownDocumentLook {
    QFont font;
    QString styleSheet;
    std::array<QTextCharFormat, 7> headings;  // by level; 0 unused
};

// The document of the Markdown view. It loads images from the program's
// resources and nothing else (never a file, a relative path or a data:
// address, which QTextDocument's own loader would read).
class MarkdownDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

    // A new document of the renderer's `html` under `look`, owned by the
    // calling thread; call on any thread.
    static std::unique_ptr<MarkdownDocument> build(const QString& html, const MarkdownDocumentLook& look);

    // The existing resource (":/a/b.png") that an image address names:
    // "qrc:/a/b.png", or ":/a/b.png" as Qt's image handler passes it on.
    // Empty for any other address, for a path that climbs ("..") and for a
    // resource that is not there, which Qt's image handler would otherwise
    // try as a file path.
    static QString resourcePath(const QUrl& address);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace Zarn
