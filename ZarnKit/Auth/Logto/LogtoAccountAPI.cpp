/*
 * Reads and changes the signed-in user's account over HTTP. The public coroutines build a request
 * through requests_ and hand it to one of two routes. Profile calls go through profileExchange,
 * which accepts status 200 and decodes the body on a worker; e-mail and telephone calls go through
 * contactChange into performNoContent, which looks at the status and not the body. Both routes
 * turn a refused status into an error with mapError and report other exceptions from the exchange
 * as network errors. Requests are made before either route's try block, which is why a token
 * provider's error leaves unwrapped.
 */
#include "LogtoAccountAPI.h"

#include "ZarnKit/Logging.h"

#include "Platform/Json.h"
#include "Platform/JsonOnWorker.h"

namespace ZarnKit {

namespace {

const QString kMyAccount = QStringLiteral("api/my-account");

}  // namespace

LogtoAccountAPI::LogtoAccountAPI(QUrl baseURL, HTTPSession session, LogtoAccessTokenProvider accessTokenProvider)
    : requests_(std::move(baseURL), std::move(session), std::move(accessTokenProvider))
{
}

LogtoAPIError LogtoAccountAPI::mapError(const QByteArray& body, int statusCode, const QString& path)
{
    // A body that cannot be read as UTF-8 becomes empty text, so the log line still appears and a
    // 422 with such a body comes out as invalidProfile.
    const QString text = LogtoREST::utf8Text(body).value_or(QString());
    clog(LogLevel::error, QStringLiteral("[AccountAPI] %1 failed (%2): %3").arg(path).arg(statusCode).arg(logExcerpt(text)));
    switch (statusCode) {
    case 401: return LogtoAPIError(LogtoAPIError::Kind::unauthorized);
    case 403: return LogtoAPIError(LogtoAPIError::Kind::forbidden);
    case 404: return LogtoAPIError(LogtoAPIError::Kind::notFound);
    case 422:
        // Status 422 stands for two cases that the body's text tells apart: one containing
        // "email_already_in_use" gives identifierInUse, one without that ending gives
        // invalidProfile.
        return LogtoAPIError(text.contains(QLatin1String("_already_in_use")) ? LogtoAPIError::Kind::identifierInUse
                                                                            : LogtoAPIError::Kind::invalidProfile);
    // Other codes keep their number and the decoded error record, so a caller can still tell a 429
    // from a 500.
    default: return LogtoAPIError::serverError(statusCode, LogtoErrorResponse::decode(body));
    }
}

QCoro::Task<LogtoUserProfileResponse> LogtoAccountAPI::getProfile(Platform::CancellationToken token) const
{
    HTTPRequest request = co_await requests_.makeRequest(kMyAccount, "GET");
    co_return co_await profileExchange(std::move(request), QStringLiteral("my-account"), std::move(token));
}

QCoro::Task<LogtoUserProfileResponse> LogtoAccountAPI::updateProfile(LogtoUpdateProfileRequest change,
                                                                     Platform::CancellationToken token) const
{
    HTTPRequest request = co_await requests_.makeRequest(kMyAccount, "PATCH");
    // Fields that are not set are left out of the object, so a change with nothing set is still
    // sent, as an empty object.
    request.body = Platform::Json::serialize(change.toJson());
    co_return co_await profileExchange(std::move(request), QStringLiteral("my-account PATCH"), std::move(token));
}

QCoro::Task<LogtoUserProfileResponse> LogtoAccountAPI::profileExchange(HTTPRequest request, QString logName,
                                                                       Platform::CancellationToken token) const
{
    try {
        // The request is not moved into the call, because its path is read again when the status
        // is refused.
        const HTTPResponse response = co_await requests_.send(request, std::move(token));
        // The caller needs a profile to decode, so a 204 is an error here although
        // performNoContent accepts it.
        if (response.statusCode != 200)
            throw mapError(response.body, response.statusCode, LogtoREST::requestPath(request));
        QCoro::Task<LogtoUserProfileResponse> decoding = Platform::decodeJsonOnWorker<LogtoUserProfileResponse>(response.body);
        LogtoUserProfileResponse profile = co_await std::move(decoding);
        co_return profile;
    } catch (const LogtoAPIError&) {
        // Lets the error made by mapError through as it is; the broader handler at the end would
        // otherwise report a refused status as a network failure.
        throw;
    } catch (const Platform::Json::DecodingError& error) {
        clog(LogLevel::error, QStringLiteral("[AccountAPI] %1 decoding error: %2").arg(logName, logExcerpt(error.describe())));
        // A decoding failure has its own kind and carries the original error, so an answer that
        // arrived but did not fit the record is not mistaken for a failed connection. This handler
        // has to stand before the one for std::exception.
        throw LogtoAPIError::decodingError(std::make_shared<Platform::Json::DecodingError>(error));
    } catch (const std::exception& error) {
        clog(LogLevel::error,
             QStringLiteral("[AccountAPI] %1 network error: %2").arg(logName, logExcerpt(Platform::describeException(error))));
        throw LogtoAPIError::networkError(LogtoREST::capturedError(error));
    }
}

// Common path of the four contact calls. The verification record that proves the user's identity
// travels in a header, so a DELETE needs no body; with std::nullopt the request's body is left
// untouched.
QCoro::Task<> LogtoAccountAPI::contactChange(QString path, QByteArray method, QString verificationId,
                                             std::optional<QJsonObject> body, Platform::CancellationToken token) const
{
    HTTPRequest request = co_await requests_.makeRequest(path, std::move(method));
    request.headers.update("logto-verification-id", verificationId.toUtf8());
    if (body) request.body = Platform::Json::serialize(*body);
    co_await performNoContent(std::move(request), std::move(token));
}

QCoro::Task<> LogtoAccountAPI::performNoContent(HTTPRequest request, Platform::CancellationToken token) const
{
    // The path is taken first because the request is moved into send, and both the status error
    // and the network log line still need it afterwards.
    const QString path = LogtoREST::requestPath(request);
    try {
        const HTTPResponse response = co_await requests_.send(std::move(request), std::move(token));
        if (response.statusCode != 200 && response.statusCode != 204)
            throw mapError(response.body, response.statusCode, path);
    } catch (const LogtoAPIError&) {
        throw;
    } catch (const std::exception& error) {
        clog(LogLevel::error,
             QStringLiteral("[AccountAPI] %1 network error: %2").arg(path, logExcerpt(Platform::describeException(error))));
        throw LogtoAPIError::networkError(LogtoREST::capturedError(error));
    }
}

// Two different records are involved: newIdentifierVerificationRecordId concerns the new address
// and goes into the body, while verificationId goes into the header. Both are strings, so swapping
// them would compile without a warning.
QCoro::Task<> LogtoAccountAPI::updatePrimaryEmail(QString email, QString newIdentifierVerificationRecordId,
                                                  QString verificationId, Platform::CancellationToken token) const
{
    const LogtoUpdatePrimaryEmailRequest body{std::move(email), std::move(newIdentifierVerificationRecordId)};
    co_await contactChange(QStringLiteral("api/my-account/primary-email"), "POST", std::move(verificationId),
                           body.toJson(), std::move(token));
}

QCoro::Task<> LogtoAccountAPI::deletePrimaryEmail(QString verificationId, Platform::CancellationToken token) const
{
    co_await contactChange(QStringLiteral("api/my-account/primary-email"), "DELETE", std::move(verificationId),
                           std::nullopt, std::move(token));
}

QCoro::Task<> LogtoAccountAPI::updatePrimaryPhone(QString phone, QString newIdentifierVerificationRecordId,
                                                  QString verificationId, Platform::CancellationToken token) const
{
    const LogtoUpdatePrimaryPhoneRequest body{std::move(phone), std::move(newIdentifierVerificationRecordId)};
    co_await contactChange(QStringLiteral("api/my-account/primary-phone"), "POST", std::move(verificationId),
                           body.toJson(), std::move(token));
}

// Removing the number takes the header's verification record alone, since there is no new
// identifier to prove.
QCoro::Task<> LogtoAccountAPI::deletePrimaryPhone(QString verificationId, Platform::CancellationToken token) const
{
    co_await contactChange(QStringLiteral("api/my-account/primary-phone"), "DELETE", std::move(verificationId),
                           std::nullopt, std::move(token));
}

}  // namespace ZarnKit
