#include "ServerText.h"

#include "ClusterBounds.h"

#include <QTextBoundaryFinder>

namespace Zarn {

namespace {

bool isDroppedControl(char16_t c)
{
    if (c == u'\n' || c == u'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `text` cut between user-perceived characters to `length` of them, the last
// one a "…", when it is longer.
QString cutToCharacters(const QString& text, qsizetype length)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype kept = 0;  // where the characters before the mark end
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (++count == length - 1) kept = end;
        if (count > length) return text.left(kept) + u'\u2026';
    }
    return text;
}

}  // namespace

QString shownServerText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text)
        if (!isDroppedControl(c.unicode())) shown += c;
    return ClusterBounds::of(shown);
}

QString shownServerLabel(const QString& text)
{
    return cutToCharacters(shownServerText(text), kServerLabelLength);
}

QString shownServerSentence(const QString& text)
{
    return cutToCharacters(shownServerText(text), kServerSentenceLength);
}

}  // namespace Zarn
