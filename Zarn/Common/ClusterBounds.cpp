#include "ClusterBounds.h"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace Zarn {

namespace {

// A cluster that starts with one of these is shown as an emoji: the
// pictographs, dingbats and symbols of the emoji blocks, and the flags.
bool startsAnEmoji(char32_t codePoint)
{
    return (codePoint >= 0x1F000 && codePoint <= 0x1FAFF) || (codePoint >= 0x2600 && codePoint <= 0x27BF);
}

// Where the code point that starts at `at` ends.
qsizetype codePointEnd(QStringView text, qsizetype at)
{
    return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? at + 2 : at + 1;
}

char32_t codePointAt(QStringView text, qsizetype at)
{
    return codePointEnd(text, at) == at + 2 ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
}

}  // namespace

QString ClusterBounds::of(const QString& text)
{
    QString kept;
    bool dropped = false;
    int emoji = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > 0; start = end, end = clusters.toNextBoundary()) {
        const QStringView cluster = QStringView(text).sliced(start, end - start);
        qsizetype keptEnd = 0;
        int codePoints = 0;
        for (qsizetype at = 0; at < cluster.size() && ++codePoints <= kMaxCodePoints; at = codePointEnd(cluster, at))
            keptEnd = codePointEnd(cluster, at);
        if (startsAnEmoji(codePointAt(cluster, 0)) && ++emoji > kMaxEmoji) keptEnd = 0;
        if (keptEnd < cluster.size() && !dropped) {
            dropped = true;
            kept = text.left(start);
        }
        if (dropped) kept += cluster.first(keptEnd);
    }
    return dropped ? kept : text;
}

}  // namespace Zarn
