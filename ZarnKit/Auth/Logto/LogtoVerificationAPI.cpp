/*
 * Creates and verifies one-time-code records over HTTP and maps each outcome to a result or a
 * LogtoAPIError. Both calls run the same way: await a bearer request, set its JSON body, note its
 * path, send, then choose by status. Status errors are thrown inside the try block and pass
 * through rethrowLogged untouched, while other exceptions raised there become networkError. No
 * state is kept between the two calls, so the caller carries the record's id from one to the
 * other.
 */
#include "LogtoVerificationAPI.h"

#include "ZarnKit/Logging.h"

#include "Platform/Json.h"
#include "Platform/JsonOnWorker.h"

namespace ZarnKit {

namespace {

// Called inside a catch handler: a LogtoAPIError goes on as it is, anything
// else is logged and becomes a networkError.
[[noreturn]] void rethrowLogged(const std::exception& error, const QString& prefix)
{
    // The bare throw passes on the exception being handled with its own type; outside a handler it
    // would end the program. Platform::CancelledError is not exempt: it would be wrapped in a
    // networkError too.
    if (dynamic_cast<const LogtoAPIError*>(&error)) throw;
    clog(LogLevel::error, prefix + logExcerpt(Platform::describeException(error)));
    throw LogtoAPIError::networkError(LogtoREST::capturedError(error));
}

}  // namespace

LogtoVerificationAPI::LogtoVerificationAPI(QUrl baseURL, HTTPSession session,
                                           LogtoAccessTokenProvider accessTokenProvider)
    : requests_(std::move(baseURL), std::move(session), std::move(accessTokenProvider))
{
}

QCoro::Task<HTTPRequest> LogtoVerificationAPI::makeRequest(QString path, QByteArray method) const
{
    co_return co_await requests_.makeRequest(std::move(path), std::move(method));
}

LogtoAPIError LogtoVerificationAPI::handleErrorResponse(const QByteArray& body, int statusCode, const QString& path)
{
    // A body that is not UTF-8 is logged by size only, so 12 such bytes read "<non-utf8 12B>". The
    // decoder below still gets the raw bytes.
    const QString text =
        LogtoREST::utf8Text(body).value_or(QStringLiteral("<non-utf8 %1B>").arg(body.size()));
    clog(LogLevel::error, QStringLiteral("[VerificationAPI] %1 failed (%2): %3").arg(path).arg(statusCode).arg(logExcerpt(text)));
    // Returned, not thrown: the caller must throw it.
    return LogtoAPIError::serverError(statusCode, LogtoErrorResponse::decode(body));
}

QCoro::Task<LogtoVerificationRecordResponse> LogtoVerificationAPI::createVerificationCodeRecord(
    LogtoIdentifier identifier, Platform::CancellationToken token) const
{
    // Awaited before the try block, so a failure of the access-token provider reaches the caller
    // without being logged or wrapped here.
    HTTPRequest request = co_await makeRequest(QStringLiteral("api/verifications/verification-code"), "POST");
    request.body = Platform::Json::serialize(LogtoCreateVerificationCodeRecordRequest{std::move(identifier)}.toJson());
    // Taken now because the request is moved away by send, and the error log needs the path
    // afterwards.
    const QString path = LogtoREST::requestPath(request);
    try {
        const HTTPResponse response = co_await requests_.send(std::move(request), std::move(token));
        if (response.statusCode == 200 || response.statusCode == 201) {
            // The decoding is awaited inside the try block, so an accepted status with an
            // undecodable body also ends as networkError, with the decoding failure carried
            // inside.
            QCoro::Task<LogtoVerificationRecordResponse> decoding =
                Platform::decodeJsonOnWorker<LogtoVerificationRecordResponse>(response.body);
            LogtoVerificationRecordResponse record = co_await std::move(decoding);
            co_return record;
        }
        if (response.statusCode == 501) throw LogtoAPIError(LogtoAPIError::Kind::notImplemented);
        throw handleErrorResponse(response.body, response.statusCode, path);
    } catch (const std::exception& error) {
        rethrowLogged(error, QStringLiteral("[VerificationAPI] network error: "));
    }
}

QCoro::Task<> LogtoVerificationAPI::verifyVerificationCodeRecord(LogtoIdentifier identifier, QString verificationId,
                                                                 QString code, Platform::CancellationToken token) const
{
    // As in createVerificationCodeRecord, the token is fetched outside the try block so that the
    // provider's failure stays unchanged.
    HTTPRequest request = co_await makeRequest(QStringLiteral("api/verifications/verification-code/verify"), "POST");
    request.body = Platform::Json::serialize(
        LogtoVerifyVerificationCodeRecordRequest{std::move(identifier), std::move(verificationId), std::move(code)}
            .toJson());
    const QString path = LogtoREST::requestPath(request);
    try {
        const HTTPResponse response = co_await requests_.send(std::move(request), std::move(token));
        // Success carries no result, so the body of a 200 is ignored just like the missing one of
        // a 204.
        if (response.statusCode == 200 || response.statusCode == 204) co_return;
        // A 400 is taken as a refused code and gets its own kind, so callers can tell it from
        // serverError. The body goes only to the log, as empty text when it is not UTF-8.
        if (response.statusCode == 400) {
            clog(LogLevel::error, QStringLiteral("[VerificationAPI] code/verify rejected (400): ") +
                                      logExcerpt(LogtoREST::utf8Text(response.body).value_or(QString())));
            throw LogtoAPIError(LogtoAPIError::Kind::verificationFailed);
        }
        if (response.statusCode == 501) throw LogtoAPIError(LogtoAPIError::Kind::notImplemented);
        throw handleErrorResponse(response.body, response.statusCode, path);
    } catch (const std::exception& error) {
        rethrowLogged(error, QStringLiteral("[VerificationAPI] code/verify network error: "));
    }
}

}  // namespace ZarnKit
