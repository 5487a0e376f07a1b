#include "GraphemeText.h"

#include <QTextBoundaryFinder>

namespace ZarnKit {

QString prefixCharacters(const QString& text, qsizetype count)
{
    if (count <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    while (finder.toNextBoundary() != -1) {
        if (++taken == count) return text.left(finder.position());
    }
    return text;
}

}  // namespace ZarnKit
