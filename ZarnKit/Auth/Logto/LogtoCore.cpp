/*
 * Carries out the protocol steps of an OpenID Connect sign-in and keeps no state between calls;
 * the caller holds the state, the verifier and the tokens. A sign-in makes a state and a code
 * verifier, puts the state and the verifier's challenge into the authorization address, checks the
 * redirect that comes back and exchanges its code together with the verifier. Later requests
 * refresh, use or revoke the tokens. Requests go through one sending helper, which turns a status
 * outside 200 to 299 into ResponseError, and JSON answers through one decoder, which turns a
 * malformed body into an HTTPError.
 */
#include "LogtoCore.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <stdexcept>

#include <utility>

namespace ZarnKit::LogtoCore {

using Platform::Json::Reader;
using Platform::Json::Writer;

// An address the provider leaves out becomes an empty text, so a user of that endpoint tests for
// emptiness rather than for a missing value.
OidcConfigResponse OidcConfigResponse::fromJson(const Reader& reader)
{
    // A provider may leave out what it does not offer; only the token
    // endpoint and the issuer are needed by everything.
    const auto text = [&](const char* key) { return reader.optional<QString>(QString::fromLatin1(key)).value_or(QString()); };
    return {
        .authorizationEndpoint = text("authorization_endpoint"),
        .tokenEndpoint = reader.required<QString>(QStringLiteral("token_endpoint")),
        .endSessionEndpoint = text("end_session_endpoint"),
        .revocationEndpoint = text("revocation_endpoint"),
        .userinfoEndpoint = text("userinfo_endpoint"),
        .jwksUri = text("jwks_uri"),
        .issuer = reader.required<QString>(QStringLiteral("issuer")),
    };
}

// The keys must stay the ones fromJson() reads, so that a written document reads back with the
// same addresses.
QJsonObject OidcConfigResponse::toJson() const
{
    return Writer()
        .set(QStringLiteral("authorization_endpoint"), authorizationEndpoint)
        .set(QStringLiteral("token_endpoint"), tokenEndpoint)
        .set(QStringLiteral("end_session_endpoint"), endSessionEndpoint)
        .set(QStringLiteral("revocation_endpoint"), revocationEndpoint)
        .set(QStringLiteral("userinfo_endpoint"), userinfoEndpoint)
        .set(QStringLiteral("jwks_uri"), jwksUri)
        .set(QStringLiteral("issuer"), issuer)
        .object();
}

// The refresh and ID tokens stay optional because a refresh grant may answer without new ones, and
// the caller has to tell "not sent" from a value. The lifetime is required: an answer without
// "expires_in" fails to decode, even if it holds an access token.
TokenResponse TokenResponse::fromJson(const Reader& reader)
{
    return {
        .accessToken = reader.required<QString>(QStringLiteral("access_token")),
        .refreshToken = reader.optional<QString>(QStringLiteral("refresh_token")),
        .idToken = reader.optional<QString>(QStringLiteral("id_token")),
        .scope = reader.optional<QString>(QStringLiteral("scope")).value_or(QString()),
        .expiresIn = reader.required<long long>(QStringLiteral("expires_in")),
    };
}

QJsonObject TokenResponse::toJson() const
{
    return Writer()
        .set(QStringLiteral("access_token"), accessToken)
        .set(QStringLiteral("refresh_token"), refreshToken)
        .set(QStringLiteral("id_token"), idToken)
        .set(QStringLiteral("scope"), scope)
        .set(QStringLiteral("expires_in"), static_cast<long long>(expiresIn))
        .object();
}

namespace {

// "aud" is one text or a list of them.
QString audience(const Reader& reader)
{
    // For a list the first entry stands for the whole: ["a", "b"] gives "a". An empty list, or one
    // whose first entry is not text, is left to required() below to report.
    const QJsonValue value = reader.object().value(QStringLiteral("aud"));
    if (value.isArray() && !value.toArray().isEmpty() && value.toArray().first().isString())
        return value.toArray().first().toString();
    return reader.required<QString>(QStringLiteral("aud"));
}

}  // namespace

UserProfileClaims UserProfileClaims::fromJson(const Reader& reader)
{
    return {
        .name = reader.optional<QString>(QStringLiteral("name")),
        .picture = reader.optional<QString>(QStringLiteral("picture")),
        .username = reader.optional<QString>(QStringLiteral("username")),
        .email = reader.optional<QString>(QStringLiteral("email")),
        .emailVerified = reader.optional<bool>(QStringLiteral("email_verified")),
        .phoneNumber = reader.optional<QString>(QStringLiteral("phone_number")),
        .phoneNumberVerified = reader.optional<bool>(QStringLiteral("phone_number_verified")),
        .roles = reader.optional<QStringList>(QStringLiteral("roles")),
        .organizations = reader.optional<QStringList>(QStringLiteral("organizations")),
        .organizationRoles = reader.optional<QStringList>(QStringLiteral("organization_roles")),
    };
}

// Adds to an object the caller has already begun, so the profile claims lie flat beside "sub",
// where fromJson() looks for them.
void UserProfileClaims::write(Writer& writer) const
{
    writer.set(QStringLiteral("name"), name)
        .set(QStringLiteral("picture"), picture)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("email_verified"), emailVerified)
        .set(QStringLiteral("phone_number"), phoneNumber)
        .set(QStringLiteral("phone_number_verified"), phoneNumberVerified)
        .set(QStringLiteral("roles"), roles)
        .set(QStringLiteral("organizations"), organizations)
        .set(QStringLiteral("organization_roles"), organizationRoles);
}

// The values are matched by position: the profile base first, then the fields in the order the
// struct declares them. "exp" and "iat" have the same type, as do several of the texts, so
// swapping two of them would still compile and silently exchange their meaning.
IdTokenClaims IdTokenClaims::fromJson(const Reader& reader)
{
    return {
        UserProfileClaims::fromJson(reader),
        reader.required<QString>(QStringLiteral("sub")),
        reader.optional<QString>(QStringLiteral("at_hash")),
        audience(reader),
        reader.required<long long>(QStringLiteral("exp")),
        reader.required<long long>(QStringLiteral("iat")),
        reader.required<QString>(QStringLiteral("iss")),
    };
}

// "aud" is written as the single text that was kept, not as a list; audience() accepts both forms,
// so the result can be read again.
QJsonObject IdTokenClaims::toJson() const
{
    Writer writer;
    writer.set(QStringLiteral("sub"), sub)
        .set(QStringLiteral("at_hash"), atHash)
        .set(QStringLiteral("aud"), aud)
        .set(QStringLiteral("exp"), static_cast<long long>(exp))
        .set(QStringLiteral("iat"), static_cast<long long>(iat))
        .set(QStringLiteral("iss"), iss);
    write(writer);
    return writer.object();
}

ResponseError::ResponseError(int statusCode, QByteArray body, QUrl url)
    : statusCode_(statusCode), body_(std::move(body)), url_(std::move(url))
{
    try {
        // Reads the member, since the parameter was moved from in the initializer list. The body
        // is kept whatever the parse gives, so an answer that is not JSON, such as an HTML error
        // page, can still be examined.
        const Reader reader(Platform::Json::parseObject(body_));
        oauthError_ = reader.optional<QString>(QStringLiteral("error"));
        oauthErrorDescription_ = reader.optional<QString>(QStringLiteral("error_description"));
    } catch (const Platform::Json::DecodingError&) {
        // Not an OAuth error body; the status alone tells.
    }
}

QString ResponseError::describe() const
{
    // Status 400 with the error "invalid_grant" and the description "expired" ends in "400
    // (invalid_grant: expired)". A description without an error code is left out, as the bracket
    // opens only for a code.
    QString text = QStringLiteral("Response status code was unacceptable: %1").arg(statusCode_);
    if (oauthError_) text += QStringLiteral(" (%1").arg(*oauthError_);
    if (oauthError_ && oauthErrorDescription_) text += QStringLiteral(": %1").arg(*oauthErrorDescription_);
    if (oauthError_) text += QLatin1Char(')');
    return text;
}

// Reads only the middle of the three parts and looks at neither the header nor the signature, so
// the claims prove nothing about who issued the token. Malformed JSON and missing claims are
// rethrown as IdTokenDecodingError, which leaves callers one type to handle.
IdTokenClaims decodeIdToken(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) throw IdTokenDecodingError(QStringLiteral("not a compact JWT"));
    // Without the abort option Qt skips characters outside the alphabet and decodes what remains,
    // so a damaged payload could pass as a different one.
    const auto payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                 QByteArray::AbortOnBase64DecodingErrors);
    // The text "a..b" has three parts and its empty middle decodes without an error, hence the
    // separate test for emptiness.
    if (!payload || parts[1].isEmpty()) throw IdTokenDecodingError(QStringLiteral("the payload is not base64url"));
    try {
        return IdTokenClaims::fromJson(Reader(Platform::Json::parseObject(*payload)));
    } catch (const Platform::Json::DecodingError& error) {
        throw IdTokenDecodingError(error.describe());
    }
}

// Matched by position like the ID token's claims; the last two fields share a type, so the
// compiler would not notice if they were exchanged.
UserInfoResponse UserInfoResponse::fromJson(const Reader& reader)
{
    return {
        UserProfileClaims::fromJson(reader),
        reader.required<QString>(QStringLiteral("sub")),
        reader.optional<QJsonObject>(QStringLiteral("custom_data")),
        reader.optional<QJsonObject>(QStringLiteral("identities")),
    };
}

QString CallbackVerificationError::describe() const
{
    // Indexed by the numeric value of the kind, so the names must stand in the order of the
    // enumerators, and a new kind needs its name here or the lookup runs past the end.
    static const char* const names[] = {"errorItemFound", "redirectUriMismatch", "unableToParseQuery",
                                        "stateMismatch",  "missingCode",         "issuerMismatch"};
    const QString name = QLatin1String(names[static_cast<int>(kind())]);
    return detail().isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, detail());
}

namespace {

// From the operating system's random source, as a sign-in's secrets need.
QString randomText(int bytes)
{
    // fillRange() writes whole 32-bit words, so the size is rounded up to a multiple of four and
    // cut back afterwards: a request for 30 bytes fills 32 and keeps 30. The buffer may start
    // uninitialized because the fill covers all of it.
    QByteArray buffer((bytes + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(buffer.data()), buffer.size() / 4);
    buffer.truncate(bytes);
    return QString::fromLatin1(buffer.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

// 32 bytes make 43 characters. The caller keeps the text, since verifyAndParseSignInCallbackUri()
// compares the redirect's state with it.
QString generateState() { return randomText(32); }

// 64 bytes make 86 characters.
QString generateCodeVerifier() { return randomText(64); }

// The hash is taken over the verifier's characters, not over the random bytes behind them, because
// the provider repeats it on the text it receives in the code exchange. The 32-byte digest makes
// 43 characters without padding, the form the "S256" method requires.
QString generateCodeChallenge(const QString& codeVerifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl generateSignInUri(const QString& authorizationEndpoint, const QString& clientId, const QUrl& redirectUri,
                       const QString& codeChallenge, const QString& state, const QStringList& scopes,
                       const QStringList& resources, LogtoPrompt prompt)
{
    // The redirect address goes out fully encoded as text. The code exchange has to send the same
    // text again, as the provider compares the two.
    QList<QueryItem> items{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("scope"), scopes.join(QLatin1Char(' '))},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("prompt"), toRaw(prompt)},
    };
    // Several resources become repeated items of the same name, not one joined value as the scopes
    // do.
    for (const QString& resource : resources) items.push_back({QStringLiteral("resource"), resource});
    const QUrl endpoint(authorizationEndpoint, QUrl::StrictMode);
    std::optional<QUrl> url;
    // QUrl also counts a relative address such as "/oidc/auth" as valid, so scheme and host are
    // tested on their own.
    if (endpoint.isValid() && !endpoint.scheme().isEmpty() && !endpoint.host().isEmpty())
        url = urlWithQueryItems(authorizationEndpoint, items);
    if (!url) throw UrlConstructionError(authorizationEndpoint);
    return *url;
}

// Returns the authorization code, or throws at the first check that fails. The order decides what
// is reported: the address comes before the query, and a provider's error before the state, so a
// redirect with both an error and a wrong state is reported as errorItemFound.
QString verifyAndParseSignInCallbackUri(const QUrl& callbackUri, const QUrl& redirectUri, const QString& state,
                                        const QString& issuer)
{
    using Kind = CallbackVerificationError::Kind;
    constexpr QUrl::FormattingOptions bare = QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash;
    if (!callbackUri.isValid() || callbackUri.adjusted(bare) != redirectUri.adjusted(bare))
        throw CallbackVerificationError(Kind::redirectUriMismatch);
    const QUrlQuery query(callbackUri);
    // A bare "?" at the end stops here. A redirect with no query at all goes on and fails as
    // stateMismatch, since its state is missing.
    if (callbackUri.hasQuery() && query.isEmpty()) throw CallbackVerificationError(Kind::unableToParseQuery);
    const auto item = [&](const char* name) -> std::optional<QString> {
        const QString key = QString::fromLatin1(name);
        if (!query.hasQueryItem(key)) return std::nullopt;
        const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        // A repeated item is refused rather than one of its values being picked: "state=a&state=b"
        // throws unableToParseQuery with the detail "state".
        if (values.size() != 1) throw CallbackVerificationError(Kind::unableToParseQuery, key);
        return values.first();
    };
    if (const auto error = item("error")) {
        const auto description = item("error_description");
        throw CallbackVerificationError(Kind::errorItemFound, description ? *error + QStringLiteral(": ") + *description : *error);
    }
    // A missing state is an empty optional, which differs from every text, so it fails like a
    // wrong one.
    if (item("state") != state) throw CallbackVerificationError(Kind::stateMismatch);
    // The issuers are compared when the redirect names one and the caller knows which to expect;
    // otherwise the check does not apply.
    if (const auto iss = item("iss"); iss && !issuer.isEmpty() && *iss != issuer)
        throw CallbackVerificationError(Kind::issuerMismatch);
    const auto code = item("code");
    // An item without a value, "code=", counts as missing, so the caller does not spend a token
    // request on it.
    if (!code || code->isEmpty()) throw CallbackVerificationError(Kind::missingCode);
    return *code;
}

// The identifier "org1" becomes the prefix followed by "org1". fetchTokenByRefreshToken()
// recognizes and strips the same prefix, so both must go on using the one constant.
QString organizationResource(const QString& organizationId) { return kOrganizationResourcePrefix + organizationId; }

namespace {

// The token loop's own attempts are the only retries of the identity requests.
QCoro::Task<QByteArray> sendChecked(HTTPSession session, HTTPRequest request)
{
    // The session's own validation is switched off so that the status is judged below, where the
    // body can go into ResponseError with the OAuth error it may hold. Session and request are
    // taken by value because the coroutine's frame must own them while it is suspended.
    request.validate = false;
    request.retryPolicy = HTTPRetryPolicy::none();
    const HTTPResponse response = co_await session.send(request);
    // A redirect status counts as a failure too, which is how a redirect stopped by formRequest()
    // reaches the caller.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw ResponseError(response.statusCode, response.body, response.url);
    co_return response.body;
}

template <typename T>
T decodeBody(const QByteArray& body, int statusCode, const QUrl& url)
{
    try {
        return T::fromJson(Reader(Platform::Json::parseObject(body)));
    } catch (const Platform::Json::DecodingError& error) {
        // The error is copied to the heap because the HTTPError carries it beyond this handler,
        // where the caught object ends.
        throw HTTPError::decoding(std::make_shared<Platform::Json::DecodingError>(error), statusCode, url);
    }
}

// application/x-www-form-urlencoded, everything but the unreserved characters
// escaped (a "+" would read as a space).
QByteArray formBody(const QList<std::pair<QString, QString>>& fields)
{
    // Names and values are escaped before the separators are added, so an "&" or "=" inside a
    // token cannot split a field. The scopes "openid profile" give "scope=openid%20profile".
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

HTTPRequest formRequest(const QString& endpoint, const QList<std::pair<QString, QString>>& fields)
{
    return {
        .method = "POST",
        .url = RequestURL(endpoint),
        .headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
        .body = formBody(fields),
        // A 307 or 308 would send the body (a code or a refresh token) on;
        // the provider answers these itself.
        .redirects = RedirectHandling::stop,
    };
}

}  // namespace

QCoro::Task<OidcConfigResponse> fetchOidcConfig(HTTPSession session, QUrl url)
{
    HTTPRequest request{.method = "GET", .url = RequestURL(url), .headers = {{"Accept", "application/json"}}};
    const QByteArray body = co_await sendChecked(session, request);
    co_return decodeBody<OidcConfigResponse>(body, 200, url);
}

// Exchanges the refresh token for an access token for one audience: a resource, an organization,
// or the default one when neither is given.
QCoro::Task<TokenResponse> fetchTokenByRefreshToken(HTTPSession session, QString tokenEndpoint, QString clientId,
                                                    QString refreshToken, std::optional<QString> resource,
                                                    QStringList scopes, std::optional<QString> organizationId)
{
    // An organization's token is asked for by its identifier, not as a resource.
    if (resource && resource->startsWith(kOrganizationResourcePrefix)) {
        // A resource made by organizationResource("org1") is sent as the organization_id "org1"
        // with no resource field. An identifier passed explicitly wins over the one in the
        // resource text.
        if (!organizationId) organizationId = resource->mid(kOrganizationResourcePrefix.size());
        resource.reset();
    }
    QList<std::pair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("refresh_token"), refreshToken},
    };
    if (resource) form.push_back({QStringLiteral("resource"), *resource});
    // Optional fields are left out rather than sent empty. By the OAuth standard, a refresh
    // without a scope asks for the scopes granted originally.
    if (!scopes.isEmpty()) form.push_back({QStringLiteral("scope"), scopes.join(QLatin1Char(' '))});
    if (organizationId) form.push_back({QStringLiteral("organization_id"), *organizationId});

    const HTTPRequest request = formRequest(tokenEndpoint, form);
    const QByteArray body = co_await sendChecked(session, request);
    co_return decodeBody<TokenResponse>(body, 200, QUrl(tokenEndpoint));
}

// No client secret is sent; the verifier proves that the sender began the sign-in, as its hash
// must equal the challenge in the authorization address. A code is good for one exchange, so a
// failed attempt calls for a new sign-in rather than a second try with the same code.
QCoro::Task<TokenResponse> fetchTokenByAuthorizationCode(HTTPSession session, QString tokenEndpoint, QString clientId,
                                                         QString code, QString codeVerifier, QString redirectUri)
{
    const HTTPRequest request = formRequest(tokenEndpoint, {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), codeVerifier},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
    });
    const QByteArray body = co_await sendChecked(session, request);
    co_return decodeBody<TokenResponse>(body, 200, QUrl(tokenEndpoint));
}

QCoro::Task<JwkSet> fetchJwkSet(HTTPSession session, QString jwksUri)
{
    HTTPRequest request{.method = "GET", .url = RequestURL(jwksUri), .headers = {{"Accept", "application/json"}}};
    // Loads the keys without checking any token against them; that is left to the caller.
    const QByteArray body = co_await sendChecked(session, request);
    co_return decodeBody<JwkSet>(body, 200, QUrl(jwksUri));
}

QCoro::Task<UserInfoResponse> fetchUserInfo(HTTPSession session, QString userInfoEndpoint, QString accessToken)
{
    HTTPRequest request{.method = "GET",
                        .url = RequestURL(userInfoEndpoint),
                        .headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + accessToken.toUtf8()}}};
    const QByteArray body = co_await sendChecked(session, request);
    co_return decodeBody<UserInfoResponse>(body, 200, QUrl(userInfoEndpoint));
}

// Any status from 200 to 299 is success and the body is ignored. By RFC 7009 a provider also
// answers 200 for a token it does not know, so revoking one that has already ended is no error.
QCoro::Task<> revoke(HTTPSession session, QString token, QString revocationEndpoint, QString clientId)
{
    const HTTPRequest request = formRequest(revocationEndpoint, {
        {QStringLiteral("token"), token},
        {QStringLiteral("client_id"), clientId},
    });
    co_await sendChecked(session, request);
}

}  // namespace ZarnKit::LogtoCore
