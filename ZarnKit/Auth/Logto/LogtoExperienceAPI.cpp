/*
 * Calls the sign-in experience endpoints over one HTTP session and turns their failures into the
 * client's error types. A public method builds a request and hands it to a helper together with
 * its operation, which decides the accepted statuses and the error for the others. All helpers
 * send through exchange(); they differ in whether they decode the body and in how they translate
 * failures. getInteraction() and updateExperienceProfile() use perform(), which keeps a
 * cancellation recognizable, while the other methods report one as a network error. Ids returned
 * by one call are not remembered, so the caller carries them to the next.
 */
#include "LogtoExperienceAPI.h"

#include "LogtoAPIError.h"
#include "LogtoError.h"
#include "LogtoExperienceErrors.h"
#include "LogtoRESTRequest.h"

#include "ZarnKit/API/HTTPError.h"

#include "Platform/Json.h"
#include "Platform/JsonOnWorker.h"

namespace ZarnKit {

using Operation = LogtoExperienceOperation;

namespace {

// Every operation but getInteraction() and updateExperienceProfile(): what is
// not a LogtoAPIError becomes a networkError, a cancellation included.
[[noreturn]] void rethrowAsNetworkError(const std::exception_ptr& error)
{
    // Rethrowing lets the catch clauses sort the stored exception by type. The LogtoAPIError
    // clause stands first so that an error already made from a status is passed on as it is and
    // not wrapped again. Precondition: the pointer holds an exception, since rethrowing a null one
    // is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const LogtoAPIError&) {
        throw;
    } catch (const std::exception& e) {
        throw LogtoAPIError::networkError(LogtoREST::capturedError(e));
    }
}

// getInteraction() and updateExperienceProfile(): a cancellation stays one.
[[noreturn]] void rethrowFromPerform(const std::exception_ptr& error, const Platform::CancellationToken& token)
{
    try {
        std::rethrow_exception(error);
    } catch (const LogtoAPIError&) {
        throw;
    } catch (const Platform::CancelledError&) {
        throw;
    } catch (const HTTPError& e) {
        // A cancellation can arrive as the HTTP layer's own kind, or as some other transport
        // failure while the token is already cancelled. Both become CancelledError, so callers
        // have one type to catch. A LogtoAPIError is passed on even when the token is cancelled.
        if (e.kind() == HTTPError::Kind::cancelled || token.isCancelled()) throw Platform::CancelledError();
        throw LogtoAPIError::networkError(LogtoREST::capturedError(e));
    } catch (const std::exception& e) {
        if (token.isCancelled()) throw Platform::CancelledError();
        throw LogtoAPIError::networkError(LogtoREST::capturedError(e));
    }
}

HTTPRequest jsonRequest(const QUrl& base, const QString& path, QByteArray method, const QJsonObject& body)
{
    HTTPRequest request = LogtoREST::makeRequest(base, path, std::move(method));
    request.headers.update("Content-Type", "application/json");
    request.body = Platform::Json::serialize(body);
    return request;
}

// The body of an answer the operation accepts; any other answer throws the
// operation's LogtoAPIError. Transport failures throw HTTPError.
QCoro::Task<QByteArray> exchange(HTTPSession session, HTTPRequest request, Operation operation,
                                 Platform::CancellationToken token)
{
    const HTTPResponse response = co_await session.send(std::move(request), std::move(token));
    // The operation must be the one the request was built for: it decides whether the status
    // counts as success and which error a refusal becomes. The body is handed over too, so the
    // error can draw on what the service answered.
    if (!isExperienceSuccess(operation, response.statusCode))
        throw experienceError(operation, response.statusCode, response.body);
    co_return response.body;
}

// Sends through the rules of every operation but the two of perform(); the
// accepted body is decoded as T, a failure of that counting as any other.
template <typename T>
QCoro::Task<T> exchangeDecoded(HTTPSession session, HTTPRequest request, Operation operation,
                               Platform::CancellationToken token)
{
    std::exception_ptr failure;
    try {
        const QByteArray body = co_await exchange(std::move(session), std::move(request), operation, token);
        // Decoding happens inside the try, so a malformed body ends up as a networkError here,
        // whereas getInteraction() reports a decodingError.
        QCoro::Task<T> decoding = Platform::decodeJsonOnWorker<T>(body);
        T value = co_await std::move(decoding);
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after a failure. The function never returns, which is why the coroutine needs
    // no co_return with a value here.
    rethrowAsNetworkError(failure);
}

QCoro::Task<> exchangeEmpty(HTTPSession session, HTTPRequest request, Operation operation,
                            Platform::CancellationToken token)
{
    std::exception_ptr failure;
    try {
        co_await exchange(std::move(session), std::move(request), operation, token);
        // Leaves before the rethrow below. Without it a successful call would go on to rethrow an
        // empty exception pointer.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsNetworkError(failure);
}

// perform(_:expectedStatus:): the answer's body when its status is the
// expected one, else the shared code rules of its two operations.
QCoro::Task<QByteArray> perform(HTTPSession session, HTTPRequest request, Operation operation,
                                Platform::CancellationToken token)
{
    std::exception_ptr failure;
    try {
        // The token is copied, not moved, because rethrowFromPerform() still asks it whether the
        // call was cancelled.
        co_return co_await exchange(std::move(session), std::move(request), operation, token);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowFromPerform(failure, token);
}

// The connector id as one path segment: "/" and the dot segments cannot
// change which endpoint is called.
QString connectorSegment(const QString& connectorId)
{
    // Percent-encoding leaves dots alone, so these ids have to be refused by name. With ".." the
    // path ".../social/../verify" would resolve to ".../verify", and an empty id would leave an
    // empty segment.
    if (connectorId.isEmpty() || connectorId == QLatin1String(".") || connectorId == QLatin1String(".."))
        throw LogtoError(LogtoClientErrorTypes::SignIn::missingConnectorId);
    // Encodes the slash as well: "a/b" becomes "a%2Fb" and stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(connectorId));
}

}  // namespace

LogtoExperienceAPI::LogtoExperienceAPI(QUrl baseURL, HTTPSession session)
    : baseURL_(std::move(baseURL)), session_(std::move(session))
{
}

QCoro::Task<LogtoExperienceInteractionResponse> LogtoExperienceAPI::getInteraction(Platform::CancellationToken token)
{
    const HTTPRequest request =
        LogtoREST::makeRequest(baseURL_, QStringLiteral("api/experience/interaction"), "GET");
    // Sending and decoding fail separately: perform() has already translated transport and status
    // errors, so the try below deals with the body alone.
    const QByteArray body = co_await perform(session_, request, Operation::getInteraction, token);
    try {
        QCoro::Task<LogtoExperienceInteractionResponse> decoding =
            Platform::decodeJsonOnWorker<LogtoExperienceInteractionResponse>(body);
        LogtoExperienceInteractionResponse interaction = co_await std::move(decoding);
        co_return interaction;
    } catch (const Platform::Json::DecodingError& error) {
        // The caught error is copied into shared ownership, so it outlives this handler as the
        // cause of the new one.
        throw LogtoAPIError::decodingError(std::make_shared<Platform::Json::DecodingError>(error));
    }
}

QCoro::Task<> LogtoExperienceAPI::updateExperienceProfile(LogtoIdentifierType type, QString verificationId,
                                                          Platform::CancellationToken token)
{
    const LogtoUpdateExperienceProfileRequest body{type, std::move(verificationId)};
    // Waits for acceptance only; the answer's body is dropped.
    co_await perform(session_, jsonRequest(baseURL_, QStringLiteral("api/experience/profile"), "POST", body.toJson()),
                     Operation::updateExperienceProfile, token);
}

QCoro::Task<> LogtoExperienceAPI::initInteraction(LogtoInteractionEvent interactionEvent,
                                                  std::optional<QString> captchaToken,
                                                  Platform::CancellationToken token)
{
    const LogtoInitInteractionRequest body{interactionEvent, std::move(captchaToken)};
    // PUT on the API's root path, while the other calls address paths below it. The answer's body
    // is ignored.
    co_await exchangeEmpty(session_, jsonRequest(baseURL_, QStringLiteral("api/experience"), "PUT", body.toJson()),
                           Operation::initInteraction, token);
}

QCoro::Task<> LogtoExperienceAPI::updateInteractionEvent(LogtoInteractionEvent interactionEvent,
                                                         Platform::CancellationToken token)
{
    const LogtoUpdateInteractionEventRequest body{interactionEvent};
    co_await exchangeEmpty(
        session_, jsonRequest(baseURL_, QStringLiteral("api/experience/interaction-event"), "PUT", body.toJson()),
        Operation::updateInteractionEvent, token);
}

QCoro::Task<QString> LogtoExperienceAPI::createVerificationCode(LogtoIdentifier identifier,
                                                                LogtoInteractionEvent interactionEvent,
                                                                Platform::CancellationToken token)
{
    const LogtoCreateVerificationCodeRequest body{std::move(identifier), interactionEvent};
    const auto response = co_await exchangeDecoded<LogtoVerificationCodeResponse>(
        session_,
        jsonRequest(baseURL_, QStringLiteral("api/experience/verification/verification-code"), "POST", body.toJson()),
        Operation::createVerificationCode, token);
    // The caller has to keep this id: identifyUser() and updateExperienceProfile() take a
    // verification id as an argument, and none is stored here.
    co_return response.verificationId;
}

QCoro::Task<QString> LogtoExperienceAPI::verifyVerificationCode(LogtoVerifyVerificationCodeRequest request,
                                                                Platform::CancellationToken token)
{
    // The answer has the same form as that of createVerificationCode(), so one response type
    // serves both.
    const auto response = co_await exchangeDecoded<LogtoVerificationCodeResponse>(
        session_,
        jsonRequest(baseURL_, QStringLiteral("api/experience/verification/verification-code/verify"), "POST",
                    request.toJson()),
        Operation::verifyVerificationCode, token);
    co_return response.verificationId;
}

QCoro::Task<QString> LogtoExperienceAPI::submitInteraction(Platform::CancellationToken token)
{
    // "Content-Type" is sent although there is no body.
    HTTPRequest request = LogtoREST::makeRequest(baseURL_, QStringLiteral("api/experience/submit"), "POST");
    request.headers.update("Content-Type", "application/json");
    request.body = QByteArray();
    const auto response = co_await exchangeDecoded<LogtoSubmitInteractionResponse>(
        session_, std::move(request), Operation::submitInteraction, token);
    // The redirect address is handed back as text and not followed here; continuing the sign-in
    // from it is up to the caller.
    co_return response.redirectTo;
}

QCoro::Task<> LogtoExperienceAPI::identifyUser(std::optional<QString> verificationId,
                                               std::optional<bool> linkSocialIdentity,
                                               Platform::CancellationToken token)
{
    // Both values are optional and go into the request as given; no check here demands that one be
    // present.
    const LogtoIdentifyUserRequest body{std::move(verificationId), linkSocialIdentity};
    co_await exchangeEmpty(
        session_, jsonRequest(baseURL_, QStringLiteral("api/experience/identification"), "POST", body.toJson()),
        Operation::identifyUser, token);
}

QCoro::Task<QString> LogtoExperienceAPI::verifySocial(QString connectorId, QMap<QString, QString> connectorData,
                                                      std::optional<QString> verificationId,
                                                      Platform::CancellationToken token)
{
    // A refused connector id throws here, outside exchangeDecoded(), and so reaches the caller as
    // LogtoError and not as a network error. The path is filled by a single arg() call: a second
    // one chained to it could take the "%2" of an encoded slash for a placeholder.
    const QString path =
        QStringLiteral("api/experience/verification/social/%1/verify").arg(connectorSegment(connectorId));
    const LogtoVerifySocialVerificationRequest body{std::move(connectorData), std::move(verificationId)};
    const auto response = co_await exchangeDecoded<LogtoVerifySocialVerificationResponse>(
        session_, jsonRequest(baseURL_, path, "POST", body.toJson()), Operation::verifySocial, token);
    co_return response.verificationId;
}

}  // namespace ZarnKit
