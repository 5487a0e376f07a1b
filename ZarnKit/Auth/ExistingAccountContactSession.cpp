/*
 * Runs the two public operations, requesting and confirming a code, through guarded(), which hands
 * their bodies to a shared runner with the session's checks. Progress lives in
 * pendingVerification_ (code sent, verified, profile saved) and, after the submit, in
 * completionIdentifier_; confirmBody() reads them to skip stages already done. The owner must mark
 * the session identified first, and identityCheck() asks the service again before each further
 * step.
 */
#include "ExistingAccountContactSession.h"

#include "ContactSessionSupport.h"
#include "ExistingAccountContactError.h"

#include "Logto/LogtoAPIError.h"

namespace ZarnKit {

namespace {

// A kind other than email maps to phone.
LogtoIdentifierType typeOf(AccountIdentifier::Kind kind)
{
    return kind == AccountIdentifier::Kind::email ? LogtoIdentifierType::email : LogtoIdentifierType::phone;
}

}  // namespace

// The constructor is private, which rules out std::make_shared; guarded() needs a shared owner for
// shared_from_this().
std::shared_ptr<ExistingAccountContactSession> ExistingAccountContactSession::create(
    QString userId, ExistingAccountContactExperience& api, CurrentUserId currentUserId, OnComplete onComplete,
    OnCancel onCancel)
{
    return std::shared_ptr<ExistingAccountContactSession>(new ExistingAccountContactSession(
        std::move(userId), api, std::move(currentUserId), std::move(onComplete), std::move(onCancel)));
}

ExistingAccountContactSession::ExistingAccountContactSession(QString userId, ExistingAccountContactExperience& api,
                                                             CurrentUserId currentUserId, OnComplete onComplete,
                                                             OnCancel onCancel)
    : userId_(std::move(userId)),
      api_(api),
      currentUserId_(std::move(currentUserId)),
      onComplete_(std::move(onComplete)),
      onCancel_(std::move(onCancel))
{
}

// Nobody signed in counts as a changed account, just like a different user.
void ExistingAccountContactSession::activeCheck(const Platform::CancellationToken& token) const
{
    token.throwIfCancelled();
    if (closed_) throw ExistingAccountContactError::closed();
    const std::optional<QString> current = currentUserId_();
    if (!current || *current != userId_) throw ExistingAccountContactError::accountChanged();
}

// closed_ is set before the callback, so an onCancel_ that calls cancel() again returns at once.
// completion() ends here too, so onCancel_ also runs after a success.
void ExistingAccountContactSession::close()
{
    if (closed_) return;
    closed_ = true;
    pendingVerification_.reset();
    if (onCancel_) onCancel_();
}

// Confirms that the service's interaction is a sign-in for userId_. A missing or unidentified
// interaction becomes verificationRequired; other API errors pass through unchanged.
QCoro::Task<> ExistingAccountContactSession::identityCheck(Platform::CancellationToken token)
{
    activeCheck(token);
    std::optional<LogtoExperienceInteractionResponse> interaction;
    try {
        interaction = co_await api_.getInteraction(token);
    } catch (const LogtoAPIError& error) {
        const bool gone = (error.kind() == LogtoAPIError::Kind::serverError && error.status() == 404)
            || error.kind() == LogtoAPIError::Kind::notFound || error.kind() == LogtoAPIError::Kind::userNotIdentified;
        if (gone) throw ExistingAccountContactError::verificationRequired();
        throw;
    }
    // The user may have changed, or the session closed, while the request was suspended.
    activeCheck(token);
    if (interaction->interactionEvent != LogtoInteractionEvent::signIn || interaction->userId != userId_)
        throw ExistingAccountContactError::accountChanged();
}

QCoro::Task<> ExistingAccountContactSession::guarded(Platform::CancellationToken token,
                                                     std::function<QCoro::Task<>()> body)
{
    // Held in the coroutine frame, this reference keeps the session alive until the operation
    // ends, so the raw "this" in the hooks and the body stays valid.
    const auto self = shared_from_this();
    // Named, not a braced temporary: g++ 12 destroys temporaries of a
    // co_await operand twice.
    ContactSessionOperation hooks;
    hooks.activeCheck = [this, token] { activeCheck(token); };
    hooks.close = [this] { close(); };
    hooks.refuseOverlap = [] { throw ExistingAccountContactError::operationInProgress(); };
    co_await runContactSessionOperation(operationInProgress_, token, std::move(hooks), std::move(body));
}

QCoro::Task<> ExistingAccountContactSession::requestVerificationCode(AccountIdentifier identifier,
                                                                     Platform::CancellationToken token)
{
    return guarded(token, [this, identifier, token] { return requestBody(identifier, token); });
}

QCoro::Task<> ExistingAccountContactSession::confirmVerificationCode(QString code, Platform::CancellationToken token)
{
    return guarded(token, [this, code, token] { return confirmBody(code, token); });
}

// Refuses a new code while a submitted contact awaits completion, as confirmBody() would then
// finish that contact and ignore the new code.
QCoro::Task<> ExistingAccountContactSession::requestBody(AccountIdentifier identifier, Platform::CancellationToken token)
{
    if (!identified_) throw ExistingAccountContactError::verificationRequired();
    if (completionIdentifier_) throw ExistingAccountContactError::completionPending();
    identifier.validate();

    const QString trimmed = identifier.text().trimmed();
    const bool isEmail = identifier.kind() == AccountIdentifier::Kind::email;
    // The service takes telephone numbers as digits without the "+".
    const LogtoIdentifier sent{typeOf(identifier.kind()), isEmail ? trimmed : trimmed.mid(1)};

    co_await identityCheck(token);
    const QString verificationId = co_await api_.createVerificationCode(sent, LogtoInteractionEvent::signIn, token);
    activeCheck(token);
    const AccountIdentifier kept = isEmail ? AccountIdentifier::email(trimmed) : AccountIdentifier::phone(trimmed);
    // Replaced only after the code was created and the session is still active, so a failed
    // request leaves an earlier code usable. Both stage flags start again at false.
    pendingVerification_ = PendingVerification{kept, sent, verificationId, false, false};
}

QCoro::Task<> ExistingAccountContactSession::confirmBody(QString code, Platform::CancellationToken token)
{
    // After a submit, a retry only repeats the completion; the code passed in is ignored.
    if (completionIdentifier_) {
        co_await completion(token);
        co_return;
    }
    if (!identified_) throw ExistingAccountContactError::verificationRequired();
    if (!pendingVerification_) throw ExistingAccountContactError::verificationCodeRequired();

    // Skipped when an earlier attempt verified the code, so a retry after a failed profile save
    // does not send the code again.
    if (!pendingVerification_->verified) {
        co_await identityCheck(token);
        const LogtoVerifyVerificationCodeRequest request{pendingVerification_->logtoIdentifier,
                                                         pendingVerification_->verificationId, code.trimmed()};
        const QString verificationId = co_await api_.verifyVerificationCode(request, token);
        activeCheck(token);
        // The id of the verified code replaces that of the sent one; the profile update below uses
        // it.
        pendingVerification_->verificationId = verificationId;
        pendingVerification_->verified = true;
    }
    if (!pendingVerification_->profileSaved) {
        co_await identityCheck(token);
        co_await api_.updateExperienceProfile(pendingVerification_->logtoIdentifier.type,
                                              pendingVerification_->verificationId, token);
        activeCheck(token);
        pendingVerification_->profileSaved = true;
    }

    co_await identityCheck(token);
    std::exception_ptr failure;
    try {
        co_await api_.submitInteraction(token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A submit that may have reached the service counts as done: the
    // completion checks the account itself.
    if (failure && !isOutcomeUnknown(failure)) std::rethrow_exception(failure);
    // Recorded before the check: if that throws because the token was cancelled, the next
    // confirmation resumes at the completion instead of submitting twice.
    completionIdentifier_ = pendingVerification_->identifier;
    activeCheck(token);
    co_await completion(token);
}

// Hands the submitted contact to onComplete_. Its verificationRequired resets all progress, so the
// owner must identify the interaction again and a new code must be requested; other failures keep
// completionIdentifier_ for a retry.
QCoro::Task<> ExistingAccountContactSession::completion(Platform::CancellationToken token)
{
    activeCheck(token);
    if (!completionIdentifier_) throw ExistingAccountContactError::verificationCodeRequired();
    bool mustVerifyAgain = false;
    try {
        co_await onComplete_(*completionIdentifier_);
    } catch (const ExistingAccountContactError& error) {
        if (error.kind() != ExistingAccountContactError::Case::verificationRequired) throw;
        mustVerifyAgain = true;
    }
    if (mustVerifyAgain) {
        completionIdentifier_.reset();
        pendingVerification_.reset();
        identified_ = false;
        throw ExistingAccountContactError::verificationRequired();
    }
    activeCheck(token);
    close();
}

}  // namespace ZarnKit
