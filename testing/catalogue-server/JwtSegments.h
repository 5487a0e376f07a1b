#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace ZarnTesting {

// The bytes of one base64url segment of a compact JWS (no padding allowed).
std::optional<QByteArray> decodeBase64UrlSegment(const QByteArray& segment);
// A segment that holds a JSON object (a header or the claims).
std::optional<QJsonObject> decodeObjectSegment(const QByteArray& segment);

}  // namespace ZarnTesting
