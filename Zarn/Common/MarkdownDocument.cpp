/*
 * Builds a styled document from HTML and decides which images it may load. build() sets font and
 * styles, imports the HTML, then merges the heading formats over the result. Image requests come
 * to loadResource(), which reads only what resourcePath() accepts.
 */
#include "MarkdownDocument.h"

#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>

namespace Zarn {

std::unique_ptr<MarkdownDocument> MarkdownDocument::build(const QString& html, const MarkdownDocumentLook& look)
{
    auto document = std::make_unique<MarkdownDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(look.font);
    // Qt applies the default style sheet while it imports HTML, so it must be set before
    // setHtml().
    document->setDefaultStyleSheet(look.styleSheet);
    document->setHtml(html);
    // Headings take their style as character formats, so a heading's
    // background lies behind its words rather than across the whole line.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level <= 0 || level >= int(look.headings.size())) continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Merging changes only the properties the look sets, so a link in a heading keeps its
        // address.
        cursor.mergeCharFormat(look.headings.at(level));
    }
    return document;
}

QString MarkdownDocument::resourcePath(const QUrl& address)
{
    QString path;
    if (address.scheme() == QStringLiteral("qrc") && address.host().isEmpty())
        path = address.path();
    else if (address.scheme().isEmpty() && address.path().startsWith(QStringLiteral(":/")))
        path = address.path().mid(1);
    // An unmatched address left `path` empty and fails here. The ".." test must come before
    // cleanPath(), which would resolve such parts and hide them.
    if (!path.startsWith(u'/') || path.split(u'/').contains(QStringLiteral(".."))) return {};
    path = u':' + QDir::cleanPath(path);
    return QFile::exists(path) ? path : QString();
}

QVariant MarkdownDocument::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource) return {};
    const QString path = resourcePath(name);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace Zarn

#include "moc_MarkdownDocument.cpp"
