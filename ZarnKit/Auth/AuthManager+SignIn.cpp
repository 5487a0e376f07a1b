// The one-time-code sign-in of AuthManager: the two steps, the interaction's
// completion, the social callback, the submit redirect and the code exchange.
#include "AuthManager.h"

#include "AuthError.h"
#include "AuthNotifications.h"
#include "ContactValidators.h"
#include "NewWeChatRegistrationError.h"

#include "Logto/LogtoAPIError.h"

#include "ZarnKit/Logging.h"

#include "Platform/BuildSettings.h"
#include "Platform/NotificationCenter.h"

#include <QUrlQuery>

namespace ZarnKit {

namespace {

// Sets a busy flag for the life of one operation.
class BusyFlag {
public:
    // The flag is a reference to a member of the manager, and the object sits in the coroutine's
    // frame, so the flag stays true across every co_await until the operation returns or throws.
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    // A copy would lower the flag when it died, while the first object's operation was still
    // running.
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& flag_;
};

// Both steps map their kind through here, so the code is sent and checked under the same
// identifier type.
LogtoIdentifierType identifierType(AuthFirstStep::Kind kind)
{
    return kind == AuthFirstStep::Kind::phone ? LogtoIdentifierType::phone : LogtoIdentifierType::email;
}

// Swift's description of an optional text: nil, or Optional("text").
QString optionalForm(const std::optional<QString>& value)
{
    return value ? QStringLiteral("Optional(\"%1\")").arg(*value) : QStringLiteral("nil");
}

QString withoutQuery(const QUrl& url) { return url.adjusted(QUrl::RemoveQuery).toString(); }

}  // namespace

// Builds the address given to initiateSignIn, which is also where the redirect chain of
// followSubmitRedirect ends. Trailing slashes go first, so a base ending in "/auth//" gives
// "/auth/callback/default" and not a path with doubled slashes.
QString AuthManager::signInRedirectUri() const
{
    QString base = api_->baseURL().toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/callback/default");
}

// Called after awaits, because a sign-out or a newer attempt may have run in the meantime.
// cancelPendingLogin empties activeLoginId, and an empty optional also differs from loginId, so a
// cancelled attempt stops here just like a superseded one.
void AuthManager::ensureActiveLogin(const QUuid& loginId, const Platform::CancellationToken& cancellation) const
{
    cancellation.throwIfCancelled();
    if (activeLoginId != loginId) throw NewWeChatRegistrationError::verificationRequired();
}

// ---- First step

QCoro::Task<AuthFirstStepResult> AuthManager::proceedFirstStep(AuthFirstStep step,
                                                               Platform::CancellationToken cancellation)
{
    // The checks must come before BusyFlag is built. If the flag were raised first, this throw
    // would lower it again while the other operation still relied on it.
    if (loginPreparationInProgress || loginConfirmationInProgress || tokenExchangeInProgress)
        throw NewWeChatRegistrationError::operationInProgress();
    if (activeRegistrationSession) throw NewWeChatRegistrationError::completionPending();
    // Raised before the sign-out is awaited, so a second tap during the sign-out is refused
    // instead of starting a parallel attempt.
    const BusyFlag busy(loginPreparationInProgress);

    // Signing out first drops the old credentials, the cookies and any pending attempt. It has to
    // finish before the new id is set, because it ends in cancelPendingLogin, which would wipe
    // that id.
    QCoro::Task<> signingOut = logOut();
    co_await std::move(signingOut);
    cancellation.throwIfCancelled();

    // A fresh id marks this attempt. The local copy is what later gets compared with
    // activeLoginId, which another call can change during an await.
    const QUuid loginId = QUuid::createUuid();
    activeLoginId = loginId;
    pendingLoginMethod = step.kind == AuthFirstStep::Kind::phone ? LoginMethod::phone : LoginMethod::email;

    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<LogtoAuthSession>> starting =
            client_->initiateSignIn(signInRedirectUri(), urlSession_);
        std::shared_ptr<LogtoAuthSession> started = co_await std::move(starting);
        ensureActiveLogin(loginId, cancellation);
        // The session is stored only after the check, so an attempt that lost its turn can't
        // overwrite the session of the one that replaced it.
        session = std::move(started);

        QCoro::Task<> opening = api_->initInteraction(LogtoInteractionEvent::signIn, std::nullopt, cancellation);
        co_await std::move(opening);
        ensureActiveLogin(loginId, cancellation);
        verificationId.reset();

        // An invalid address or number throws inside the try, so it takes the same way out as a
        // failed request and the half-opened attempt is cancelled below.
        const QString identifier = step.text.trimmed();
        if (step.kind == AuthFirstStep::Kind::email && !isValidEmail(identifier)) throw AuthError::invalidEmail();
        if (step.kind == AuthFirstStep::Kind::phone && !isValidPhoneNumber(identifier))
            throw AuthError::invalidPhoneNumber();

        QCoro::Task<QString> sending = api_->createVerificationCode(
            LogtoIdentifier{identifierType(step.kind), identifier}, LogtoInteractionEvent::signIn, cancellation);
        QString sentId = co_await std::move(sending);
        ensureActiveLogin(loginId, cancellation);
        // proceedSecondStep needs this id. It is set last, once the service has answered and the
        // attempt is still the current one.
        verificationId = std::move(sentId);
    } catch (...) {
        // The exception is kept so that the clean-up runs after the handler has ended; the caller
        // then gets the original error.
        failure = std::current_exception();
    }
    if (failure) {
        // A superseded attempt leaves the newer one's state alone.
        if (activeLoginId == loginId) cancelPendingLogin();
        std::rethrow_exception(failure);
    }
    co_return AuthFirstStepResult::awaitingVerificationCode();
}

// ---- Second step and completion

QCoro::Task<> AuthManager::proceedSecondStep(AuthSecondStep step, Platform::CancellationToken cancellation)
{
    // Same order as in the first step: refuse while another operation runs, and only then raise
    // the flag that this call will lower.
    if (loginPreparationInProgress || loginConfirmationInProgress || tokenExchangeInProgress)
        throw NewWeChatRegistrationError::operationInProgress();
    const BusyFlag busy(loginConfirmationInProgress);
    if (activeRegistrationSession) throw NewWeChatRegistrationError::completionPending();
    if (!activeLoginId) throw AuthError::missingAuthSession();
    // Copied out of the optional, because cancelPendingLogin may empty it while the code is being
    // verified.
    const QUuid loginId = *activeLoginId;
    // The id was copied a moment ago and still matches, so this call can only stop on
    // cancellation.
    ensureActiveLogin(loginId, cancellation);

    clog(LogLevel::info, QStringLiteral("Proceeding second step, verification id: ") + optionalForm(verificationId));
    if (!verificationId) throw AuthError::missingVerificationId();

    const LogtoVerifyVerificationCodeRequest request{
        .identifier = LogtoIdentifier{identifierType(step.kind), step.identifier.trimmed()},
        .verificationId = *verificationId,
        .code = step.code.trimmed(),
    };
    // The interaction keeps the first step's record; the id answered is the same record.
    QCoro::Task<QString> verifying = api_->verifyVerificationCode(request, cancellation);
    co_await std::move(verifying);
    ensureActiveLogin(loginId, cancellation);
    clog(LogLevel::info, QStringLiteral("Finished verifying code"));

    // Awaited while the busy flag is still up, so the flag covers the whole path through
    // identification, submission and code exchange.
    QCoro::Task<> completing = completeInteraction(cancellation);
    co_await std::move(completing);
}

// Shared end of the code and the social sign-in. It identifies the user, switches the interaction
// to registration when the account is unknown, submits it and follows the redirect that leads to
// the authorization code.
QCoro::Task<> AuthManager::completeInteraction(Platform::CancellationToken cancellation)
{
    if (!activeLoginId || !session) throw AuthError::missingAuthSession();
    const QUuid loginId = *activeLoginId;
    // Holding a shared pointer keeps the session alive through the awaits, even if
    // cancelPendingLogin resets the member meanwhile.
    const std::shared_ptr<LogtoAuthSession> attemptSession = session;
    ensureActiveLogin(loginId, cancellation);

    // Both inputs are read before the first await. The second identifyUser call below must use the
    // same record as the first, whatever happens to the members in between.
    const std::optional<QString> verification = verificationId;
    const bool social = socialConnectorId.has_value();
    // A social sign-in sends no value here, a code sign-in sends true.
    const std::optional<bool> linkSocialIdentity = social ? std::nullopt : std::optional(true);

    // co_await is not allowed inside a catch handler, so the handler only notes the unknown user
    // and the registration requests follow after it.
    bool unknownUser = false;
    try {
        QCoro::Task<> identifying = api_->identifyUser(verification, linkSocialIdentity, cancellation);
        co_await std::move(identifying);
    } catch (const LogtoAPIError& error) {
        // Other service errors leave unchanged; only userNotFound leads on to registration.
        if (error.kind() != LogtoAPIError::Kind::userNotFound) throw;
        unknownUser = true;
    }
    if (unknownUser) {
        // An unknown social user is not registered here. The caller gets verificationRequired and
        // the interaction stays a sign-in.
        if (social) throw NewWeChatRegistrationError::verificationRequired();
        // An identifier without an account: the same interaction registers it.
        ensureActiveLogin(loginId, cancellation);
        // The event has to change before the user is identified again: under the sign-in event the
        // same record has just been answered with userNotFound.
        QCoro::Task<> switching = api_->updateInteractionEvent(LogtoInteractionEvent::register_, cancellation);
        co_await std::move(switching);
        ensureActiveLogin(loginId, cancellation);
        QCoro::Task<> registering = api_->identifyUser(verification, true, cancellation);
        co_await std::move(registering);
    }
    ensureActiveLogin(loginId, cancellation);
    QCoro::Task<QString> submitting = api_->submitInteraction(cancellation);
    const QString redirectTo = co_await std::move(submitting);
    QCoro::Task<> following = followSubmitRedirect(redirectTo, attemptSession, loginId, cancellation);
    co_await std::move(following);
}

// ---- Social callback

QMap<QString, QString> AuthManager::socialConnectorData(const QUrl& callbackUri, const QString& socialRedirect)
{
    // Turns the callback's query into a name-to-value map. With repeated names the last one
    // counts, and a name without "=" removes an earlier value: "a=1&b=2&a" leaves only b.
    QMap<QString, QString> data;
    if (callbackUri.isValid() && callbackUri.hasQuery()) {
        // The encoded form is split first and decoded piece by piece. In "a=x%26y" the encoded
        // ampersand therefore stays inside the value, which becomes "x&y".
        const QString query = callbackUri.query(QUrl::FullyEncoded);
        for (const QString& item : query.split(QLatin1Char('&'))) {
            // Only the first "=" separates, so "a=b=c" gives the value "b=c".
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            const auto decoded = [](const QString& part) {
                return QUrl::fromPercentEncoding(part.toUtf8());
            };
            if (equals < 0)
                data.remove(decoded(item));
            else
                data.insert(decoded(item.left(equals)), decoded(item.mid(equals + 1)));
        }
    }
    // Inserted last, so it replaces a parameter of the same name that came with the callback.
    data.insert(QStringLiteral("redirectUri"), socialRedirect);
    return data;
}

// Finishes a social sign-in when the provider returns to the app. Standard exceptions end up in
// the log and are not passed on, so a normal return does not tell the caller that the user is
// signed in.
QCoro::Task<> AuthManager::handleNativeCallbackUri(QUrl callbackUri, Platform::CancellationToken cancellation)
{
    clog(LogLevel::info, QStringLiteral("Handling native login redirect with url: ") + withoutQuery(callbackUri));
    std::optional<QString> failure;
    try {
        if (!socialConnectorId) throw LogtoError(LogtoClientErrorTypes::SignIn::missingConnectorId);
        // Copied before the awaits, since cancelPendingLogin resets the member.
        const QString connectorId = *socialConnectorId;
        const QMap<QString, QString> data = socialConnectorData(callbackUri, Platform::BuildSettings::socialRedirect());
        if (!verificationId) throw AuthError::missingVerificationId();
        // Only the names: the values carry the provider's code.
        clog(LogLevel::info, QStringLiteral("Start social verification: ") + connectorId + QStringLiteral(", data: [\"") +
                                 data.keys().join(QStringLiteral("\", \"")) + QStringLiteral("\"]"));
        // The social proof is attached to the verification id already held, and
        // completeInteraction then identifies the user with that same id.
        QCoro::Task<QString> verifying = api_->verifySocial(connectorId, data, verificationId, cancellation);
        co_await std::move(verifying);
        QCoro::Task<> completing = completeInteraction(cancellation);
        co_await std::move(completing);
    } catch (const std::exception& error) {
        failure = Platform::describeException(error);
    }
    if (failure) clog(LogLevel::error, QStringLiteral("native callback failed: ") + *failure);
}

// ---- Submit redirect and code exchange

QCoro::Task<> AuthManager::followSubmitRedirect(QString redirectTo, std::shared_ptr<LogtoAuthSession> session,
                                                QUuid loginId, Platform::CancellationToken cancellation)
{
    ensureActiveLogin(loginId, cancellation);
    // Strict mode rejects a malformed address instead of repairing it. A relative one such as
    // "/done" parses but has no scheme, so the next check refuses it.
    const QUrl url(redirectTo, QUrl::StrictMode);
    if (redirectTo.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        throw LogtoError(LogtoClientErrorTypes::SignIn::unableToConstructRedirectUri);
    // The chain ends at the sign-in's redirect address with the code; its body is not read.
    const HTTPRequest request{.method = "GET", .url = RequestURL(url), .validate = false};
    QCoro::Task<HTTPResponse> loading = urlSession_.send(request, cancellation);
    const HTTPResponse response = co_await std::move(loading);
    ensureActiveLogin(loginId, cancellation);
    // What counts is the final address, because the code is read from it. A status such as 404
    // passes this check.
    if (response.statusCode <= 0 || response.url.isEmpty())
        throw LogtoError(LogtoClientErrorTypes::SignIn::unableToParseRedirectResponse);
    QCoro::Task<> exchanging = exchangeAuthorizationCallback(response.url, std::move(session), loginId, cancellation);
    co_await std::move(exchanging);
}

QCoro::Task<> AuthManager::exchangeAuthorizationCallback(QUrl callbackUri, std::shared_ptr<LogtoAuthSession> session,
                                                         QUuid loginId, Platform::CancellationToken cancellation)
{
    ensureActiveLogin(loginId, cancellation);
    LogtoCredentialStore& store = client_->credentialStore();
    // Read before the exchange starts. If it is 7 here, the store must stand at 8 after the tokens
    // are written; any other number means that something else changed the credentials in between,
    // and the sign-in is given up.
    const quint64 expectedGeneration = store.generation();
    QCoro::Task<LogtoCore::TokenResponse> exchanging = session->handleCallback(callbackUri);
    const LogtoCore::TokenResponse response = co_await std::move(exchanging);
    ensureActiveLogin(loginId, cancellation);

    // No await lies between this check and the flag, so two exchanges on the same thread can't
    // both get past it.
    if (tokenExchangeInProgress) throw NewWeChatRegistrationError::operationInProgress();
    const BusyFlag busy(tokenExchangeInProgress);
    // Copied before the await, because cancelPendingLogin clears pendingLoginMethod.
    const std::optional<LoginMethod> method = pendingLoginMethod;
    QCoro::Task<bool> storing = client_->handleInteractionCallback(response, session->oidcConfig(), expectedGeneration);
    const bool kept = co_await std::move(storing);

    // Exactly this exchange wrote the store: nothing cleared or replaced it since.
    if (store.generation() != expectedGeneration + 1) throw LogtoCredentialError();
    // Runs after the tokens are stored, because the snapshot is filled from the claims of the new
    // ID token.
    recordLastLogin(method);
    // The sign-in holds for now but its tokens were not kept. The note waits for takeUnkeptSignIn
    // and is not raised again once it has been told.
    if (!kept && !toldUnkeptSignIn_) unkeptSignInToTell_ = true;
    // The attempt is over, so its state goes before the notification is posted. If a newer attempt
    // has taken over, its state stays.
    if (activeLoginId == loginId) cancelPendingLogin();
    Platform::NotificationCenter::defaultCenter().post(AuthNotifications::userLoggedIn());
}

}  // namespace ZarnKit
