/*
 * Verifies ID tokens in compact JWS form against a set of public keys, using OpenSSL.
 * verifyIdToken splits the token, decodes its three parts, finds the algorithm and the key, checks
 * the signature over the encoded text, and only then judges the claims. A failed check throws
 * IdTokenVerificationError with a kind and a detail, so returning normally means that the token
 * passed. Nothing is cached between calls: each one rebuilds the OpenSSL key from the JWK. The
 * current time is passed in by the caller, not read from a clock.
 */
#include "LogtoJws.h"

#include "Platform/OpenSslOwned.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cmath>
#include <memory>
#include <optional>

namespace ZarnKit::LogtoCore {

using Kind = IdTokenVerificationError::Kind;

// Keeps each key as its raw JSON object and checks only the outer shape. A set holding a key of an
// unknown type therefore still loads, and selectKey judges the one key that a token needs.
JwkSet JwkSet::fromJson(const Platform::Json::Reader& reader)
{
    JwkSet set;
    const QJsonValue keys = reader.object().value(QStringLiteral("keys"));
    // A missing "keys" member is undefined and fails here too, while an empty array gives an empty
    // set.
    if (!keys.isArray())
        throw Platform::Json::DecodingError(QStringLiteral("keys"), QStringLiteral("expected an array"));
    for (const QJsonValue& key : keys.toArray()) {
        if (!key.isObject())
            throw Platform::Json::DecodingError(QStringLiteral("keys"), QStringLiteral("expected an array of objects"));
        set.keys.push_back(key.toObject());
    }
    return set;
}

QJsonObject JwkSet::toJson() const
{
    QJsonArray array;
    for (const QJsonObject& key : keys) array.append(key);
    return {{QStringLiteral("keys"), array}};
}

QString IdTokenVerificationError::describe() const
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the Kind
    // enumerators, and a new kind needs its name here.
    static const char* const names[] = {"malformed",      "unsupportedAlgorithm", "noMatchingKey",
                                        "invalidSignature", "issuerMismatch",     "audienceMismatch",
                                        "expired",        "issuedInFuture",       "notYetValid",
                                        "subjectMismatch"};
    // The two-argument form of arg() replaces both places in one pass, so a "%1" inside the
    // detail, which can hold text from the token, stays as it is.
    return QStringLiteral("IdTokenVerificationError.%1: %2").arg(QLatin1String(names[static_cast<int>(kind())]), detail());
}

namespace {

// Marked noreturn so that callers can go on as if the checked condition held and need no return
// after it.
[[noreturn]] void refuse(Kind kind, const QString& detail) { throw IdTokenVerificationError(kind, detail); }

struct Algorithm {
    const char* name;
    enum class Family { rsa, rsaPss, ecdsa } family;
    // The OpenSSL getter for the digest, called when the verification is set up.
    const EVP_MD* (*digest)();
    const char* curve;  // the JWK "crv" an ECDSA algorithm needs
    // Bytes in one curve coordinate, and so in each half of a signature; zero for RSA. P-521 needs
    // 66, because 521 bits fill 65 bytes and one bit more.
    int coordinateSize;
};

// Only asymmetric algorithms: "none" and the HMAC family (whose key an
// attacker could take from the public key set) never verify an ID token.
const Algorithm* algorithmNamed(const QString& name)
{
    // Static, so the pointer handed out stays valid after the return. Names are compared exactly,
    // so "rs256" finds nothing.
    static const Algorithm algorithms[] = {
        {"RS256", Algorithm::Family::rsa, EVP_sha256, nullptr, 0},
        {"RS384", Algorithm::Family::rsa, EVP_sha384, nullptr, 0},
        {"RS512", Algorithm::Family::rsa, EVP_sha512, nullptr, 0},
        {"PS256", Algorithm::Family::rsaPss, EVP_sha256, nullptr, 0},
        {"PS384", Algorithm::Family::rsaPss, EVP_sha384, nullptr, 0},
        {"PS512", Algorithm::Family::rsaPss, EVP_sha512, nullptr, 0},
        {"ES256", Algorithm::Family::ecdsa, EVP_sha256, "P-256", 32},
        {"ES384", Algorithm::Family::ecdsa, EVP_sha384, "P-384", 48},
        {"ES512", Algorithm::Family::ecdsa, EVP_sha512, "P-521", 66},
    };
    for (const Algorithm& algorithm : algorithms)
        if (name == QLatin1String(algorithm.name)) return &algorithm;
    return nullptr;
}

std::optional<QByteArray> base64url(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                             QByteArray::AbortOnBase64DecodingErrors);
    // The options make padding optional when decoding, but a JWS does not allow it, so any "=" is
    // turned down separately. An empty text decodes to empty bytes, which callers must test for.
    if (!decoded || text.contains(QLatin1Char('='))) return std::nullopt;
    return *decoded;
}

QJsonObject jsonPart(const QString& text, const char* what)
{
    const std::optional<QByteArray> bytes = base64url(text);
    if (!bytes || bytes->isEmpty()) refuse(Kind::malformed, QStringLiteral("the %1 is not base64url").arg(QLatin1String(what)));
    try {
        // A parse failure is turned into the malformed kind, so callers meet the same exception
        // type for bad encoding and for bad JSON.
        return Platform::Json::parseObject(*bytes);
    } catch (const Platform::Json::DecodingError&) {
        refuse(Kind::malformed, QStringLiteral("the %1 is not a JSON object").arg(QLatin1String(what)));
    }
}

using Platform::OpenSsl::Owned;
using Pkey = Owned<EVP_PKEY>;

// Absent, not a text, badly encoded and empty all give the same empty result, so the key builders
// need a single test.
std::optional<QByteArray> keyMember(const QJsonObject& jwk, const char* name)
{
    const QJsonValue value = jwk.value(QLatin1String(name));
    if (!value.isString()) return std::nullopt;
    auto bytes = base64url(value.toString());
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return bytes;
}

// The builder may hold mere references to the numbers pushed into it, so the caller must keep them
// alive until this returns.
Pkey keyFromParams(const char* type, OSSL_PARAM_BLD* builder)
{
    const Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder));
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    // From here the Pkey owns the raw key and frees it.
    return Pkey(key);
}

// The public key of an RSA JWK of at least 2048 bits.
Pkey rsaKey(const QJsonObject& jwk)
{
    const auto n = keyMember(jwk, "n");
    const auto e = keyMember(jwk, "e");
    if (!n || !e) return nullptr;
    const Owned<BIGNUM> modulus(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->constData()), int(n->size()), nullptr));
    const Owned<BIGNUM> exponent(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->constData()), int(e->size()), nullptr));
    const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    // Counts significant bits, not bytes: a 256-byte modulus whose top bit is clear has at most
    // 2047 bits and is refused.
    if (!modulus || !exponent || !builder || BN_num_bits(modulus.get()) < 2048 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1)
        return nullptr;
    return keyFromParams("RSA", builder.get());
}

// The public key of an EC JWK on the algorithm's curve.
Pkey ecKey(const QJsonObject& jwk, const Algorithm& algorithm)
{
    if (jwk.value(QStringLiteral("crv")).toString() != QLatin1String(algorithm.curve)) return nullptr;
    const auto x = keyMember(jwk, "x");
    const auto y = keyMember(jwk, "y");
    // Coordinates have a fixed width with leading zeros kept, so a 31-byte x on P-256 is refused,
    // not padded.
    if (!x || !y || x->size() != algorithm.coordinateSize || y->size() != algorithm.coordinateSize) return nullptr;
    // The byte 4 marks an uncompressed point, followed by x and y; on P-256 this makes 1 + 32 + 32
    // = 65 bytes.
    const QByteArray point = QByteArray(1, '\x04') + *x + *y;
    // OpenSSL knows the curves by other names than the JWK does, and the coordinate size tells the
    // three apart.
    const char* group = algorithm.coordinateSize == 32 ? "prime256v1" : algorithm.coordinateSize == 48 ? "secp384r1" : "secp521r1";
    const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), point.size()) != 1)
        return nullptr;
    return keyFromParams("EC", builder.get());
}

// The key for the token: the one its "kid" names, or the only key of a set
// when the token names none; its type, "alg" and "use" must fit.
Pkey selectKey(const JwkSet& set, const QJsonObject& header, const Algorithm& algorithm)
{
    const QJsonValue kid = header.value(QStringLiteral("kid"));
    // A "kid" of null counts as present but not a text, so it is malformed and does not fall
    // through to the branch for tokens that name no key.
    if (!kid.isUndefined() && !kid.isString()) refuse(Kind::malformed, QStringLiteral("\"kid\" is not a text"));
    const QJsonObject* chosen = nullptr;
    if (kid.isString()) {
        // The first match wins when several keys share an id; later ones are not tried, even if
        // the first does not fit.
        for (const QJsonObject& key : set.keys)
            if (key.value(QStringLiteral("kid")) == kid) {
                chosen = &key;
                break;
            }
        if (!chosen) refuse(Kind::noMatchingKey, QStringLiteral("no key has the id %1").arg(kid.toString()));
    } else {
        // An empty set is refused here as well, which makes first() below valid.
        if (set.keys.size() != 1) refuse(Kind::noMatchingKey, QStringLiteral("the token names no key of several"));
        chosen = &set.keys.first();
    }
    const QJsonObject& jwk = *chosen;
    const QString kty = jwk.value(QStringLiteral("kty")).toString();
    const bool typeFits = algorithm.family == Algorithm::Family::ecdsa ? kty == QLatin1String("EC") : kty == QLatin1String("RSA");
    const QJsonValue alg = jwk.value(QStringLiteral("alg"));
    const QJsonValue use = jwk.value(QStringLiteral("use"));
    // "alg" and "use" are tested only when the key has them. A value that is not a text reads as
    // empty and so does not fit.
    if (!typeFits || (!alg.isUndefined() && alg.toString() != QLatin1String(algorithm.name)) ||
        (!use.isUndefined() && use.toString() != QLatin1String("sig")))
        refuse(Kind::noMatchingKey, QStringLiteral("the key does not fit %1").arg(QLatin1String(algorithm.name)));
    Pkey key = algorithm.family == Algorithm::Family::ecdsa ? ecKey(jwk, algorithm) : rsaKey(jwk);
    if (!key) refuse(Kind::noMatchingKey, QStringLiteral("the key cannot be read"));
    return key;
}

// ECDSA signatures in a JWS are r and s side by side; OpenSSL takes DER.
std::optional<QByteArray> derSignature(const QByteArray& raw, int coordinateSize)
{
    // The length must be exact, 64 bytes for ES256; this also keeps the two reads below inside the
    // buffer.
    if (raw.size() != 2 * coordinateSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    Owned<ECDSA_SIG> signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(bytes, coordinateSize, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + coordinateSize, coordinateSize, nullptr);
    // On success the signature takes over r and s, so they are freed by hand only on this failure
    // path. BN_free accepts null, which covers a partly failed setup.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    // A null pointer makes OpenSSL allocate the output buffer, which has to be released with
    // OPENSSL_free once its bytes are copied.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0) return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return result;
}

// Takes the signature by value because the ECDSA branch replaces it with its DER form.
bool signatureVerifies(EVP_PKEY* key, const Algorithm& algorithm, const QByteArray& signingInput, QByteArray signature)
{
    if (algorithm.family == Algorithm::Family::ecdsa) {
        const auto der = derSignature(signature, algorithm.coordinateSize);
        if (!der) return false;
        signature = *der;
    }
    const Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // Belongs to the digest context once set, so it must not be freed here.
    EVP_PKEY_CTX* keyContext = nullptr;
    if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, algorithm.digest(), nullptr, key) != 1) return false;
    // PSS shares the RSA key type with RS256 and its kin, so the padding must be chosen after the
    // init. The salt must be as long as the digest, 32 bytes for PS256.
    if (algorithm.family == Algorithm::Family::rsaPss &&
        (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) != 1))
        return false;
    // Only 1 means verified; OpenSSL reports a mismatch as 0 and other errors with different
    // values, so a plain truth test would accept some failures.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(signingInput.constData()),
                            size_t(signingInput.size())) == 1;
}

// An absent claim gives an empty result for the caller to judge, while a present one of the wrong
// type is refused at once.
std::optional<double> numericDate(const QJsonObject& claims, const char* name)
{
    const QJsonValue value = claims.value(QLatin1String(name));
    if (value.isUndefined()) return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        refuse(Kind::malformed, QStringLiteral("\"%1\" is not a number").arg(QLatin1String(name)));
    return value.toDouble();
}

void verifyClaims(const QJsonObject& claims, const QString& issuer, const QString& clientId, double now)
{
    const QJsonValue iss = claims.value(QStringLiteral("iss"));
    if (!iss.isString() || iss.toString() != issuer)
        refuse(Kind::issuerMismatch, QStringLiteral("issuer %1").arg(iss.toString()));

    const QJsonValue aud = claims.value(QStringLiteral("aud"));
    // The audience may be one text or an array; in an array a single matching entry is enough.
    bool audienceFits = aud.isString() && aud.toString() == clientId;
    if (aud.isArray())
        for (const QJsonValue& entry : aud.toArray()) audienceFits = audienceFits || entry.toString() == clientId;
    const QJsonValue azp = claims.value(QStringLiteral("azp"));
    // "azp" is optional, but when present it must name this client, even if the audience already
    // fits.
    if (!audienceFits || (!azp.isUndefined() && azp.toString() != clientId))
        refuse(Kind::audienceMismatch, QStringLiteral("the token is not for this client"));

    const std::optional<double> exp = numericDate(claims, "exp");
    const std::optional<double> iat = numericDate(claims, "iat");
    const std::optional<double> nbf = numericDate(claims, "nbf");
    if (!exp || !iat) refuse(Kind::malformed, QStringLiteral("\"exp\" and \"iat\" are required"));
    // No clock allowance here: with exp = 1000 the token passes at now = 999 and is refused at now
    // = 1000.
    if (*exp <= now) refuse(Kind::expired, QStringLiteral("expired at %1").arg(qint64(*exp)));
    // The allowance tolerates an issuer whose clock runs ahead; a time exactly at the limit still
    // passes. The same margin applies to "nbf".
    if (*iat > now + kIdTokenClockAllowanceSeconds)
        refuse(Kind::issuedInFuture, QStringLiteral("issued at %1").arg(qint64(*iat)));
    if (nbf && *nbf > now + kIdTokenClockAllowanceSeconds)
        refuse(Kind::notYetValid, QStringLiteral("valid from %1").arg(qint64(*nbf)));
}

}  // namespace

void verifyIdToken(const QString& idToken, const QString& issuer, const QString& clientId, const JwkSet& keys,
                   double now)
{
    // Empty parts are kept by split, so "a..b" counts as three and fails later, when its empty
    // claims are decoded.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3) refuse(Kind::malformed, QStringLiteral("not a compact JWS"));
    const QJsonObject header = jsonPart(parts[0], "header");
    // A missing or non-text "alg" becomes an empty name, which is refused as an unsupported
    // algorithm.
    const QString name = header.value(QStringLiteral("alg")).toString();
    const Algorithm* algorithm = algorithmNamed(name);
    if (!algorithm) refuse(Kind::unsupportedAlgorithm, QStringLiteral("algorithm \"%1\"").arg(name));
    // No extension of the JWS is understood here, so none may be critical.
    if (header.contains(QStringLiteral("crit"))) refuse(Kind::unsupportedAlgorithm, QStringLiteral("critical header"));
    const QJsonObject claims = jsonPart(parts[1], "claims");
    const std::optional<QByteArray> signature = base64url(parts[2]);
    if (!signature || signature->isEmpty()) refuse(Kind::malformed, QStringLiteral("the signature is not base64url"));

    const Pkey key = selectKey(keys, header, *algorithm);
    // The signature covers the encoded text exactly as received. Rebuilding it from the parsed
    // JSON could change spacing or key order, and valid tokens would then fail.
    const QByteArray signingInput = parts[0].toLatin1() + '.' + parts[1].toLatin1();
    if (!signatureVerifies(key.get(), *algorithm, signingInput, *signature))
        refuse(Kind::invalidSignature, QStringLiteral("the signature does not verify"));
    // The claims were decoded earlier but are judged only now, so a mismatch or expiry is reported
    // only for a token whose signature holds.
    verifyClaims(claims, issuer, clientId, now);
}

}  // namespace ZarnKit::LogtoCore
