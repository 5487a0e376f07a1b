#pragma once

// The OpenID Connect pieces the identity client builds on: the records of the
// discovery document, the token responses and the ID-token claims, and the
// wire requests for them over the project's HTTP layer.

#include "LogtoConfig.h"
#include "LogtoJws.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Error.h"
#include "Platform/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ZarnKit::LogtoCore {

// The discovery document (OpenID Connect Discovery 1.0), the members used here.
struct OidcConfigResponse {
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString endSessionEndpoint;
    QString revocationEndpoint;
    QString userinfoEndpoint;
    QString jwksUri;
    QString issuer;

    static OidcConfigResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const OidcConfigResponse&) const = default;
};

// The answer of a token request (authorization code or refresh-token grant).
struct TokenResponse {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;
    QString scope;
    qint64 expiresIn = 0;

    static TokenResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

// The profile claims that the ID token and the user info both carry.
struct UserProfileClaims {
    std::optional<QString> name;
    std::optional<QString> picture;
    std::optional<QString> username;
    std::optional<QString> email;
    std::optional<bool> emailVerified;
    std::optional<QString> phoneNumber;
    std::optional<bool> phoneNumberVerified;
    std::optional<QStringList> roles;
    std::optional<QStringList> organizations;
    std::optional<QStringList> organizationRoles;

    static UserProfileClaims fromJson(const Platform::Json::Reader& reader);
    // Adds the claims to `writer`.
    void write(Platform::Json::Writer& writer) const;
};

// The claims of an ID token that the application reads.
struct IdTokenClaims : UserProfileClaims {
    QString sub;
    std::optional<QString> atHash;
    QString aud;
    qint64 exp = 0;
    qint64 iat = 0;
    QString iss;

    static IdTokenClaims fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

// An ID token that is not a compact JWS with a JSON payload of the claims.
class IdTokenDecodingError : public Platform::Error {
public:
    explicit IdTokenDecodingError(QString reason) : reason_(std::move(reason)) {}
    const QString& reason() const { return reason_; }
    QString describe() const override { return QStringLiteral("Invalid ID token: ") + reason_; }

private:
    QString reason_;
};

// An answer of the service outside 200 to 299, with its body: for an OAuth
// endpoint the "error" member tells why (such as "invalid_grant").
class ResponseError : public Platform::Error {
public:
    ResponseError(int statusCode, QByteArray body, QUrl url);

    int statusCode() const { return statusCode_; }
    const QByteArray& body() const { return body_; }
    const QUrl& url() const { return url_; }
    // The OAuth "error" and "error_description" members, when the body has them.
    std::optional<QString> oauthError() const { return oauthError_; }
    std::optional<QString> oauthErrorDescription() const { return oauthErrorDescription_; }

    // Status and the OAuth members only, never the body itself.
    QString describe() const override;

private:
    int statusCode_;
    QByteArray body_;
    QUrl url_;
    std::optional<QString> oauthError_;
    std::optional<QString> oauthErrorDescription_;
};

// The user-info answer (OpenID Connect Core 5.3) with the service's own claims.
struct UserInfoResponse : UserProfileClaims {
    QString sub;
    std::optional<QJsonObject> customData;
    std::optional<QJsonObject> identities;

    static UserInfoResponse fromJson(const Platform::Json::Reader& reader);
};

enum class CallbackVerificationFailure {
    errorItemFound,
    redirectUriMismatch,
    unableToParseQuery,
    stateMismatch,
    missingCode,
    issuerMismatch,
};

// A callback address that does not complete this sign-in. For errorItemFound
// the detail is the "error" (and "error_description") the service sent.
class CallbackVerificationError : public Platform::KindedError<CallbackVerificationFailure> {
public:
    using Kind = CallbackVerificationFailure;
    explicit CallbackVerificationError(Kind kind, QString detail = {}) : KindedError(kind, std::move(detail)) {}
    QString describe() const override;
};

// Fresh random values of one sign-in (the system's random source,
// QRandomGenerator::system()): the state, the PKCE code verifier (RFC 7636,
// 43 to 128 unreserved characters) and its S256 challenge, base64url without
// padding.
QString generateState();
QString generateCodeVerifier();
QString generateCodeChallenge(const QString& codeVerifier);

// The authorization request: "client_id", "redirect_uri", "code_challenge",
// "code_challenge_method" = "S256", "state", "scope", "response_type" =
// "code", "prompt", and one "resource" per resource. Throws
// UrlConstructionError when the endpoint is not an absolute address.
QUrl generateSignInUri(const QString& authorizationEndpoint, const QString& clientId, const QUrl& redirectUri,
                       const QString& codeChallenge, const QString& state, const QStringList& scopes,
                       const QStringList& resources, LogtoPrompt prompt);

// The authorization code of `callbackUri`, when it answers the request made
// with `redirectUri` and `state` (and, when it names one, by `issuer`, RFC
// 9207). Throws CallbackVerificationError.
QString verifyAndParseSignInCallbackUri(const QUrl& callbackUri, const QUrl& redirectUri, const QString& state,
                                        const QString& issuer = {});

// The authorization-code grant with the PKCE verifier. Throws HTTPError or ResponseError.
QCoro::Task<TokenResponse> fetchTokenByAuthorizationCode(HTTPSession session, QString tokenEndpoint, QString clientId,
                                                         QString code, QString codeVerifier, QString redirectUri);

// The provider's key set. Throws HTTPError or ResponseError.
QCoro::Task<JwkSet> fetchJwkSet(HTTPSession session, QString jwksUri);

// The user info for `accessToken`. Throws HTTPError or ResponseError.
QCoro::Task<UserInfoResponse> fetchUserInfo(HTTPSession session, QString userInfoEndpoint, QString accessToken);

// Revokes `token` (RFC 7009). Throws HTTPError or ResponseError.
QCoro::Task<> revoke(HTTPSession session, QString token, QString revocationEndpoint, QString clientId);

// The claims of a compact JWT, read without checking its signature.
IdTokenClaims decodeIdToken(const QString& token);

// "urn:logto:organization:" followed by the organization's identifier.
QString organizationResource(const QString& organizationId);
inline const QString kOrganizationResourcePrefix = QStringLiteral("urn:logto:organization:");

// GET of the discovery document. Throws HTTPError or ResponseError.
QCoro::Task<OidcConfigResponse> fetchOidcConfig(HTTPSession session, QUrl url);

// The refresh-token grant. `resource` and `organizationId` are sent when given,
// `scopes` when not empty. Throws HTTPError (transport, decoding) or
// ResponseError (an answer outside 200 to 299).
QCoro::Task<TokenResponse> fetchTokenByRefreshToken(HTTPSession session, QString tokenEndpoint, QString clientId,
                                                    QString refreshToken, std::optional<QString> resource,
                                                    QStringList scopes, std::optional<QString> organizationId);

}  // namespace ZarnKit::LogtoCore
