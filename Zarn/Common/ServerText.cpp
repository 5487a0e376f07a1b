#include "ServerText.h"

#include <QTextBoundaryFinder>

namespace Zarn {

namespace {

bool isDroppedControl(char16_t c)
{
    if (c == u'\n' || c == u'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString shownServerText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text)
        if (!isDroppedControl(c.unicode())) shown += c;
    return shown;
}

QString shownServerSentence(const QString& text)
{
    const QString shown = shownServerText(text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
    qsizetype count = 0;
    qsizetype kept = 0;  // where the characters before the mark end
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        if (++count == kServerSentenceLength - 1) kept = end;
        if (count > kServerSentenceLength) return shown.left(kept) + u'\u2026';
    }
    return shown;
}

}  // namespace Zarn
