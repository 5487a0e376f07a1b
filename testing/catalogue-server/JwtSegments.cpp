/*
 * Decodes single segments of a compact token, strictly, and gives no value for malformed input;
 * signatures are not checked here.
 */
#include "JwtSegments.h"

#include <QJsonDocument>

namespace ZarnTesting {

std::optional<QByteArray> decodeBase64UrlSegment(const QByteArray& segment)
{
    // The decoder accepts correct padding even when told to abort on errors, so it has to be
    // refused separately.
    if (segment.contains('=')) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding |
                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<QJsonObject> decodeObjectSegment(const QByteArray& segment)
{
    const auto bytes = decodeBase64UrlSegment(segment);
    if (!bytes) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Valid JSON of another kind, such as an array, is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace ZarnTesting
