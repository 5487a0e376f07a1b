#include "UpdateWindowText.h"

#include "Zarn/Common/ServerText.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace Zarn {

namespace {

// `word` as kept: whole, or its first and last characters around a "…",
// cut between user-perceived characters.
QString shortenedWord(const QString& word)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) boundaries << end;
    if (boundaries.size() <= kUpdateWordLength) return word;
    const qsizetype head = boundaries.at(kUpdateWordLength / 2 - 1);
    const qsizetype tail = boundaries.at(boundaries.size() - kUpdateWordLength / 2);
    return word.left(head) + u'\u2026' + word.mid(tail);
}

}  // namespace

QString shownUpdateText(const QString& text)
{
    // Words first, so that the sentence's cut keeps what follows a long one.
    const QString whole = shownServerText(text);
    QString shortened;
    qsizetype start = 0;
    while (start < whole.size()) {
        qsizetype end = start;
        while (end < whole.size() && !whole.at(end).isSpace()) ++end;
        shortened += shortenedWord(whole.mid(start, end - start));
        while (end < whole.size() && whole.at(end).isSpace()) shortened += whole.at(end++);
        start = end;
    }
    return shownServerSentence(shortened);
}

QString isolatedUpdateText(const QString& text)
{
    // First strong isolate ... pop directional isolate; the text itself can
    // hold neither, since shownServerText drops them.
    return QChar(0x2068) + shownUpdateText(text) + QChar(0x2069);
}

QString updateByteCountText(qint64 bytes)
{
    // Decimal units, as download sizes are usually given.
    return QLocale().formattedDataSize(qMax<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

}  // namespace Zarn
