/*
 * Decides whether an RS256 token is acceptable and returns either its claims or the reason for
 * refusing it. verify splits and decodes the token, picks a key from the set stored by the
 * constructor, turns it into an OpenSSL key and checks the signature before it compares any claim.
 * Each step returns on failure, so the reason names the first check that failed. The OpenSSL key
 * is built anew on each call that gets that far.
 */
#include "AccessTokenVerifier.h"

#include "JwtSegments.h"

#include <QJsonArray>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <optional>

namespace ZarnTesting {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The RSA public key of a JWK ("n" and "e", big-endian, base64url).
Pkey rsaKey(const QJsonObject& jwk)
{
    const auto n = decodeBase64UrlSegment(jwk.value(QStringLiteral("n")).toString().toLatin1());
    const auto e = decodeBase64UrlSegment(jwk.value(QStringLiteral("e")).toString().toLatin1());
    if (!n || !e || n->isEmpty() || e->isEmpty()) return nullptr;
    // The builder keeps only pointers to the numbers until OSSL_PARAM_BLD_to_param copies them, so
    // both must stay alive up to that call.
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* modulus = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->constData()), int(n->size()), nullptr);
    BIGNUM* exponent = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->constData()), int(e->size()), nullptr);
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (builder && modulus && exponent && context && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, modulus) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, exponent) &&
        (params = OSSL_PARAM_BLD_to_param(builder)) && EVP_PKEY_fromdata_init(context) > 0)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    // Reached on success and failure alike: these calls accept null, so a failed step needs no
    // branch of its own. The key is left out because the returned Pkey owns it; it is still null
    // if a step failed.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    BN_free(modulus);
    BN_free(exponent);
    OSSL_PARAM_BLD_free(builder);
    return Pkey(key);
}

bool verifiesRs256(EVP_PKEY* key, const QByteArray& signedPart, const QByteArray& signature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Only 1 means a match. OpenSSL reports some errors as negative values, which a plain truth
    // test would take as valid.
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char*>(signedPart.constData()),
                                        size_t(signedPart.size())) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

// aud may be one string or an array of them; with another type, or when it is absent, no audience
// matches.
bool holdsAudience(const QJsonValue& aud, const QString& audience)
{
    if (aud.isString()) return aud.toString() == audience;
    if (!aud.isArray()) return false;
    for (const QJsonValue& entry : aud.toArray())
        if (entry.toString() == audience) return true;
    return false;
}

}  // namespace

AccessTokenVerifier::AccessTokenVerifier(QString issuer, QString audience, QJsonObject keySet)
    : issuer_(std::move(issuer)), audience_(std::move(audience))
{
    for (const QJsonValue& key : keySet.value(QStringLiteral("keys")).toArray())
        if (key.isObject()) keys_.push_back(key.toObject());
}

AccessTokenVerifier::Result AccessTokenVerifier::verify(const QString& token, qint64 now) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3) return Rejected{QStringLiteral("malformed access token")};
    const auto header = decodeObjectSegment(parts[0]);
    const auto claims = decodeObjectSegment(parts[1]);
    const auto signature = decodeBase64UrlSegment(parts[2]);
    if (!header || !claims || !signature) return Rejected{QStringLiteral("malformed access token")};
    // Only what the identity service signs with; never "none" or a shared-secret HMAC.
    if (header->value(QStringLiteral("alg")).toString() != QStringLiteral("RS256"))
        return Rejected{QStringLiteral("access token not signed with RS256")};

    const QJsonValue kid = header->value(QStringLiteral("kid"));
    const QJsonObject* jwk = nullptr;
    for (const QJsonObject& candidate : keys_) {
        if (candidate.value(QStringLiteral("kty")).toString() != QStringLiteral("RSA")) continue;
        // A token that names a kid needs an RSA key with the same kid. A token without a kid is
        // matched only if the set holds exactly one key, counting keys of other types too, since
        // with two the choice would be a guess.
        if (kid.isString() ? candidate.value(QStringLiteral("kid")) == kid : keys_.size() == 1) jwk = &candidate;
    }
    if (!jwk) return Rejected{QStringLiteral("access token signed by an unknown key")};
    const Pkey key = rsaKey(*jwk);
    // The signature covers the encoded header and claims joined by a dot, so the segments go in as
    // received, not as decoded JSON.
    if (!key || !verifiesRs256(key.get(), parts[0] + '.' + parts[1], *signature))
        return Rejected{QStringLiteral("bad access token signature")};

    if (claims->value(QStringLiteral("iss")).toString() != issuer_)
        return Rejected{QStringLiteral("access token from another issuer")};
    if (!holdsAudience(claims->value(QStringLiteral("aud")), audience_))
        return Rejected{QStringLiteral("access token for another audience")};
    // With now at 1000, an exp of 1000 is already expired and 1001 passes. A missing or
    // non-numeric exp counts as expired.
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    if (!exp.isDouble() || exp.toDouble() <= double(now)) return Rejected{QStringLiteral("access token expired")};
    if (claims->value(QStringLiteral("sub")).toString().isEmpty())
        return Rejected{QStringLiteral("access token without a subject")};
    return *claims;
}

}  // namespace ZarnTesting
