/*
 * Builds a request's bearer token from three base64url parts joined by dots: a constant header,
 * the claims and an HMAC-SHA256 signature over the first two. The signature covers the encoded
 * text, so the bytes that were signed are the very ones the token carries.
 */
#include "ZarnRequestSigner.h"

#include "ZarnSigningSecretError.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace ZarnPublicAPI::ZarnRequestSigner {

namespace {
QByteArray base64Url(const QByteArray& bytes)
{
    // JWT parts go without "=" padding: the 32-byte signature becomes 43 characters, not 44.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

const QByteArray& encodedHeader()
{
    // Encoded on first use and then shared, as the header never varies; C++ makes the
    // initialisation of a local static thread-safe.
    static const QByteArray encoded = base64Url(Platform::Json::serialize(Platform::Json::Writer()
                                                                              .set(QStringLiteral("alg"), QStringLiteral("HS256"))
                                                                              .set(QStringLiteral("typ"), QStringLiteral("JWT"))
                                                                              .object()));
    return encoded;
}

QJsonObject claims(const ZarnRequestContext& context, Platform::Timestamp now)
{
    return Platform::Json::Writer()
        .set(QStringLiteral("iss"), context.issuer)
        .set(QStringLiteral("sub"), context.subject)
        .set(QStringLiteral("iat"), now.secondsSince1970())
        .set(QStringLiteral("authToken"), context.authToken)
        .set(QStringLiteral("metadata"), context.metadata)
        .object();
}
}  // namespace

QString authorizationToken(const ZarnRequestContext& context, const QByteArray& secret, Platform::Timestamp now)
{
    // Refused before the claims, which hold the auth token, are serialized.
    if (secret.isEmpty()) throw ZarnSigningSecretError();
    // Compact QJsonDocument output sorts keys and leaves "/" unescaped, as the service expects.
    const QByteArray signingInput = encodedHeader() + '.' +
                                    base64Url(Platform::Json::serialize(claims(context, now)));
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256);
    // Latin-1 loses nothing here, because base64url text and dots are plain ASCII.
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

}  // namespace ZarnPublicAPI::ZarnRequestSigner
