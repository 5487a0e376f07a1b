/*
 * Builds the one-line log text of an answered request and caps how much of the body it shows.
 * requestLogLine joins the parts with "; " and leaves the body to requestLogBodyText, which
 * decodes strictly and falls back to a byte count.
 */
#include "ZarnRequestLogLine.h"

#include <QStringDecoder>
#include <QStringList>

namespace ZarnPublicAPI {

namespace {
constexpr qsizetype kLoggedBodyBytes = 4096;

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoding takes place in this conversion to QString, so hasError() means something only
    // after it.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
}  // namespace

QString requestLogBodyText(const QByteArray& body)
{
    if (body.isEmpty()) return {};
    const QByteArrayView head = QByteArrayView(body).first(std::min(body.size(), kLoggedBodyBytes));
    // The count is that of the whole body: 5,000 bytes whose head does not decode give "<5000
    // binary bytes>... truncated 904 bytes".
    QString text = strictUtf8(head).value_or(QStringLiteral("<%1 binary bytes>").arg(body.size()));
    if (body.size() > kLoggedBodyBytes)
        text += QStringLiteral("... truncated %1 bytes").arg(body.size() - kLoggedBodyBytes);
    return text;
}

QString requestLogLine(const QByteArray& method, const QUrl& url, double elapsedSeconds,
                       std::optional<int> statusCode, const QByteArray& body)
{
    QStringList parts;
    const QString address = url.isEmpty() ? QStringLiteral("<unknown>") : url.toString(QUrl::FullyEncoded);
    parts << QString::fromLatin1(method.isEmpty() ? QByteArray("GET") : method) + QLatin1Char(' ') + address;
    parts << QString::asprintf("duration=%.3fs", elapsedSeconds);
    if (statusCode) parts << QStringLiteral("status=%1").arg(*statusCode);
    if (!body.isEmpty()) parts << QStringLiteral("body=") + requestLogBodyText(body);
    return parts.join(QStringLiteral("; "));
}

}  // namespace ZarnPublicAPI
