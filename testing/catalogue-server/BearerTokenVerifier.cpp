/*
 * Accepts or refuses an Authorization value that carries an HS256 token. verify works from the
 * outside in: scheme, three segments, header, signature, and then the claims, which are decoded
 * only once the signature matches. The first check that fails gives the reason returned, and
 * missingClaim supplies the name of the claim at fault.
 */
#include "BearerTokenVerifier.h"

#include "JwtSegments.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <optional>

namespace ZarnTesting {

namespace {
// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how many leading bytes were right. 0x41 against 0x43 leaves 0x02, which no later byte
// can clear. Only unequal lengths return early.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Returns the first claim that is absent or of the wrong type, or nullopt when all pass; a nested
// one is named with its parent, as in "metadata.lang".
std::optional<QString> missingClaim(const QJsonObject& claims)
{
    for (const char* key : {"iss", "sub"})
        if (!claims.value(QLatin1String(key)).isString()) return QString::fromLatin1(key);
    if (!claims.value(QStringLiteral("iat")).isDouble()) return QStringLiteral("iat");
    if (claims.contains(QStringLiteral("authToken")) && !claims.value(QStringLiteral("authToken")).isString())
        return QStringLiteral("authToken");
    const QJsonValue metadata = claims.value(QStringLiteral("metadata"));
    if (!metadata.isObject()) return QStringLiteral("metadata");
    for (const char* key : {"lang", "build", "region", "osVersion", "timezone", "deviceSize"})
        if (!metadata.toObject().value(QLatin1String(key)).isString()) return QStringLiteral("metadata.") + QLatin1String(key);
    return std::nullopt;
}
}  // namespace

BearerTokenVerifier::Result BearerTokenVerifier::verify(const QByteArray& authorization) const
{
    static const QByteArray prefix = QByteArrayLiteral("Bearer ");
    if (authorization.isEmpty()) return Rejected{QStringLiteral("missing bearer token")};
    if (!authorization.startsWith(prefix)) return Rejected{QStringLiteral("not a bearer token")};
    const QList<QByteArray> parts = authorization.mid(prefix.size()).split('.');
    if (parts.size() != 3) return Rejected{QStringLiteral("malformed token")};

    const auto header = decodeObjectSegment(parts[0]);
    if (!header || header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256") ||
        header->value(QStringLiteral("typ")).toString() != QStringLiteral("JWT"))
        return Rejected{QStringLiteral("unexpected token header")};

    const auto signature = decodeBase64UrlSegment(parts[2]);
    // The HMAC runs over the segments as received; decoding and re-encoding them could change the
    // bytes.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret_, QCryptographicHash::Sha256);
    if (!signature || !constantTimeEquals(*signature, expected)) return Rejected{QStringLiteral("bad signature")};

    const auto claims = decodeObjectSegment(parts[1]);
    if (!claims) return Rejected{QStringLiteral("malformed claims")};
    if (const auto missing = missingClaim(*claims)) return Rejected{QStringLiteral("claim %1 missing or mistyped").arg(*missing)};
    return *claims;
}

}  // namespace ZarnTesting
