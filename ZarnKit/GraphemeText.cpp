/*
 * Cuts and counts text by grapheme cluster instead of by UTF-16 unit, so an emoji made of several
 * units stays whole.
 */
#include "GraphemeText.h"

#include <QTextBoundaryFinder>

namespace ZarnKit {

QString prefixCharacters(const QString& text, qsizetype count)
{
    if (count <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (finder.toNextBoundary() != -1) {
        // For "abc" and a count of 2 the second boundary is at 2, giving "ab". A shorter text runs
        // out of boundaries and is returned whole.
        if (++taken == count) return text.left(finder.position());
    }
    return text;
}

QStringList characters(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        if (finder.position() == start) continue;
        result.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return result;
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

}  // namespace ZarnKit
