#pragma once

// Signed ID tokens: the provider's key set (RFC 7517) and the verification of
// a compact JWS ID token against it (RFC 7515, 7518; OpenID Connect Core 3.1.3.7).

#include "Platform/Error.h"
#include "Platform/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ZarnKit::LogtoCore {

// A JSON Web Key Set: each key as the provider wrote it.
struct JwkSet {
    QList<QJsonObject> keys;

    static JwkSet fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

enum class IdTokenVerificationFailure {
    malformed,             // not a compact JWS with JSON header and claims
    // "none", an HMAC (whose key anyone could take from the public key set)
    // or any other algorithm not allowed for ID tokens
    unsupportedAlgorithm,
    noMatchingKey,         // no key of the set fits the "kid" and the algorithm
    invalidSignature,      // the key does not verify the signature
    issuerMismatch,
    audienceMismatch,
    expired,
    issuedInFuture,
    notYetValid,
    subjectMismatch,  // a refreshed token names another user than the signed-in one
};

// An ID token that must not be trusted, and why.
class IdTokenVerificationError : public Platform::KindedError<IdTokenVerificationFailure> {
public:
    using Kind = IdTokenVerificationFailure;
    using KindedError::KindedError;
    QString describe() const override;
};

// How far in the future an "iat" (or "nbf") may lie, for clocks that differ a little.
inline constexpr qint64 kIdTokenClockAllowanceSeconds = 60;

// Verifies `idToken`: its JWS signature with the key of `keys` that its "kid"
// names (a set of one key may be used without a "kid"), by one of RS256/384/512,
// PS256/384/512, ES256/384/512 fitting that key's type and curve; "iss" equal
// to `issuer`; "aud" equal to or holding `clientId` (and "azp", when present,
// equal to it); "exp" after `now`; "iat" not later than `now` plus the
// allowance. `now` is in seconds since 1970. Throws IdTokenVerificationError.
void verifyIdToken(const QString& idToken, const QString& issuer, const QString& clientId, const JwkSet& keys,
                   double now);

}  // namespace ZarnKit::LogtoCore
