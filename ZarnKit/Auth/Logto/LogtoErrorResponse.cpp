/*
 * Converts the identity service's error body between JSON and a record of two optional texts, and
 * renders that record for descriptions.
 */
#include "LogtoErrorResponse.h"

namespace ZarnKit {

LogtoErrorResponse LogtoErrorResponse::fromJson(const Platform::Json::Reader& reader)
{
    return {reader.optional<QString>(QStringLiteral("code")), reader.optional<QString>(QStringLiteral("message"))};
}

QJsonObject LogtoErrorResponse::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("code"), code).set(QStringLiteral("message"), message).object();
}

std::optional<LogtoErrorResponse> LogtoErrorResponse::decode(const QByteArray& body)
{
    // Only a decoding failure turns into none; another exception would pass through to the caller.
    try {
        return Platform::Json::decode<LogtoErrorResponse>(body);
    } catch (const Platform::Json::DecodingError&) {
        return std::nullopt;
    }
}

namespace {

QString debugForm(const std::optional<QString>& text)
{
    if (!text) return QStringLiteral("nil");
    QString escaped = *text;
    // Backslashes are doubled first. In the other order the backslash put before a quote would
    // itself be doubled, and a"b would come out as a\\"b instead of a\"b.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("Optional(\"%1\")").arg(escaped);
}

}  // namespace

QString LogtoErrorResponse::describe() const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the service's code
    // text is not replaced by the message.
    return QStringLiteral("LogtoErrorResponse(code: %1, message: %2)").arg(debugForm(code), debugForm(message));
}

}  // namespace ZarnKit
