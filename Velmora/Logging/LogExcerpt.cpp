#include "LogExcerpt.h"

#include <QTextBoundaryFinder>

namespace Velmora {

namespace {
const QString kTruncated = QStringLiteral("...<truncated>");
// The code units looked at; a cluster of more marks than this is cut.
constexpr qsizetype kWindow = kLongestLoggedText * 16;
}  // namespace

QString logExcerpt(QStringView text)
{
    QString escaped = text.left(kWindow).toString();
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, escaped);
    qsizetype end = escaped.size();
    qsizetype taken = 0;
    while (finder.toNextBoundary() != -1) {
        if (++taken == kLongestLoggedText) {
            end = finder.position();
            break;
        }
    }
    if (end < escaped.size() || text.size() > kWindow) return escaped.left(end) + kTruncated;
    return escaped;
}

QString boundedLogRecord(QString message)
{
    if (message.size() <= kLongestLogRecord) return message;
    message.truncate(kLongestLogRecord);
    return message + kTruncated;
}

}  // namespace Velmora
