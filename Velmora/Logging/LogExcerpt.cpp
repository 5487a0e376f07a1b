/*
 * Turns text of any length into a bounded piece for the log. excerpt() limits the input to a
 * window, has escaped() rewrite it, then counts grapheme clusters in the result and marks a cut
 * with kTruncated. boundedLogRecord() works apart from this: it limits a whole message by code
 * units and escapes nothing.
 */
#include "LogExcerpt.h"

#include <QTextBoundaryFinder>

namespace Velmora {

namespace {
const QString kTruncated = QStringLiteral("...<truncated>");
// The code units looked at per character kept; a cluster of more marks than
// this is cut.
constexpr qsizetype kWindowPerCharacter = 16;

enum class Escaping { lineBreaks, everyControl };

bool isControlOrFormat(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

QString escaped(QStringView text, Escaping escaping)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        qsizetype units = 1;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            units = 2;
        }
        if (c == U'\r') {
            result += QLatin1String("\\r");
        } else if (c == U'\n') {
            result += QLatin1String("\\n");
        } else if (escaping == Escaping::everyControl && isControlOrFormat(c)) {
            result += QLatin1String("\\u{") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                      + QLatin1Char('}');
        } else {
            result += text.mid(i, units);
        }
        i += units - 1;
    }
    return result;
}

QString excerpt(QStringView text, qsizetype longest, Escaping escaping)
{
    // Bounds the work by the excerpt, not the text: for 10 characters at most 160 code units are
    // escaped and scanned.
    const qsizetype window = longest * kWindowPerCharacter;
    const QString kept = escaped(text.left(window), escaping);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, kept);
    qsizetype end = kept.size();
    qsizetype taken = 0;
    while (finder.toNextBoundary() != -1) {
        // Counted after escaping, so a line break uses up two characters.
        if (++taken == longest) {
            end = finder.position();
            break;
        }
    }
    // The window can cut text before enough characters are found: with a limit of 2, a letter with
    // 40 combining marks fills all 32 units as one cluster, and the second test still marks the
    // cut.
    if (end < kept.size() || text.size() > window) return kept.left(end) + kTruncated;
    return kept;
}
}  // namespace

QString logExcerpt(QStringView text) { return excerpt(text, kLongestLoggedText, Escaping::lineBreaks); }

QString quotedExcerpt(QStringView text, qsizetype longest) { return excerpt(text, longest, Escaping::everyControl); }

QString boundedLogRecord(QString message)
{
    if (message.size() <= kLongestLogRecord) return message;
    message.truncate(kLongestLogRecord);
    // The mark comes on top of the limit, so a cut record is 14 units longer than
    // kLongestLogRecord.
    return message + kTruncated;
}

}  // namespace Velmora
