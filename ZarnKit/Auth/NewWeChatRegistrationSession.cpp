/*
 * Completes a new account behind a WeChat sign-in by verifying a contact, creating the user and
 * submitting the interaction. requestVerificationCode must come first and leaves a
 * pendingContact_; confirmVerificationCode then takes that contact through createUser and hands
 * the submit's redirect to onSubmitRedirect_. Both run under guarded, which refuses overlapping
 * operations. Progress is stored in members as each step succeeds, so a repeated confirmation
 * resumes where the last one stopped. After each wait the session checks that it is still live
 * before it relies on its state.
 */
#include "NewWeChatRegistrationSession.h"

#include "ContactSessionSupport.h"
#include "NewWeChatRegistrationError.h"

#include "Logto/LogtoAPIError.h"

namespace ZarnKit {

// The session must be owned by a shared_ptr, because guarded calls shared_from_this(). The api is
// held by reference and must outlive the session.
std::shared_ptr<NewWeChatRegistrationSession> NewWeChatRegistrationSession::create(
    QString wechatVerificationId, NewWeChatRegistrationExperience& api, IsCurrent isCurrent,
    OnSubmitRedirect onSubmitRedirect, OnCancel onCancel)
{
    return std::shared_ptr<NewWeChatRegistrationSession>(new NewWeChatRegistrationSession(
        std::move(wechatVerificationId), api, std::move(isCurrent), std::move(onSubmitRedirect), std::move(onCancel)));
}

NewWeChatRegistrationSession::NewWeChatRegistrationSession(QString wechatVerificationId,
                                                           NewWeChatRegistrationExperience& api, IsCurrent isCurrent,
                                                           OnSubmitRedirect onSubmitRedirect, OnCancel onCancel)
    : wechatVerificationId_(std::move(wechatVerificationId)),
      api_(api),
      isCurrent_(std::move(isCurrent)),
      onSubmitRedirect_(std::move(onSubmitRedirect)),
      onCancel_(std::move(onCancel))
{
}

// The order decides which error wins: a cancelled token is reported as such even on a closed
// session, and a closed one as closed even when the attempt has been superseded.
void NewWeChatRegistrationSession::liveCheck(const Platform::CancellationToken& token) const
{
    token.throwIfCancelled();
    if (closed_) throw NewWeChatRegistrationError::closed();
    if (!isCurrent_()) throw NewWeChatRegistrationError::verificationRequired();
}

void NewWeChatRegistrationSession::close()
{
    // Setting closed_ before the callback makes a nested close() return at once. onCancel_ also
    // runs after a successful registration, since confirmBody ends by closing.
    if (closed_) return;
    closed_ = true;
    pendingContact_.reset();
    if (onCancel_) onCancel_();
}

QCoro::Task<LogtoExperienceInteractionResponse> NewWeChatRegistrationSession::currentInteraction(
    Platform::CancellationToken token)
{
    liveCheck(token);
    std::optional<LogtoExperienceInteractionResponse> interaction;
    try {
        interaction = co_await api_.getInteraction(token);
    } catch (const LogtoAPIError& error) {
        // A missing interaction cannot be continued, so both forms of "not found" ask for a new
        // WeChat proof; other API errors pass unchanged.
        const bool gone = (error.kind() == LogtoAPIError::Kind::serverError && error.status() == 404)
            || error.kind() == LogtoAPIError::Kind::notFound;
        if (gone) throw NewWeChatRegistrationError::verificationRequired();
        throw;
    }
    // The session may have been closed or superseded during the wait, and the answer would then
    // belong to a dead attempt.
    liveCheck(token);
    co_return *interaction;
}

QCoro::Task<> NewWeChatRegistrationSession::expectRegisterInteraction(std::optional<QString> userId,
                                                                      Platform::CancellationToken token)
{
    // An empty userId demands that no user is attached yet; a given one must match exactly. Either
    // way the interaction must still be a registration.
    const auto interaction = co_await currentInteraction(token);
    if (interaction.interactionEvent != LogtoInteractionEvent::register_ || interaction.userId != userId)
        throw NewWeChatRegistrationError::verificationRequired();
}

QCoro::Task<std::optional<QString>> NewWeChatRegistrationSession::readRegisteredUserId(Platform::CancellationToken token)
{
    const auto interaction = co_await currentInteraction(token);
    if (interaction.interactionEvent != LogtoInteractionEvent::register_)
        throw NewWeChatRegistrationError::verificationRequired();
    co_return interaction.userId;
}

QCoro::Task<> NewWeChatRegistrationSession::guarded(Platform::CancellationToken token,
                                                    std::function<QCoro::Task<>()> body)
{
    // Held in the coroutine frame, this keeps the session alive while the operation is suspended;
    // the hooks and the body capture only a plain this.
    const auto self = shared_from_this();
    // Named, not a braced temporary: g++ 12 destroys temporaries of a
    // co_await operand twice.
    ContactSessionOperation hooks;
    hooks.activeCheck = [this, token] { liveCheck(token); };
    hooks.close = [this] { close(); };
    hooks.refuseOverlap = [] { throw NewWeChatRegistrationError::operationInProgress(); };
    co_await runContactSessionOperation(operationInProgress_, token, std::move(hooks), std::move(body));
}

QCoro::Task<> NewWeChatRegistrationSession::requestVerificationCode(AccountIdentifier identifier,
                                                                    Platform::CancellationToken token)
{
    // The arguments are captured by value because the body may run after this function has
    // returned.
    return guarded(token, [this, identifier, token] { return requestBody(identifier, token); });
}

QCoro::Task<> NewWeChatRegistrationSession::confirmVerificationCode(QString code, Platform::CancellationToken token)
{
    return guarded(token, [this, code, token] { return confirmBody(code, token); });
}

QCoro::Task<> NewWeChatRegistrationSession::requestBody(AccountIdentifier identifier, Platform::CancellationToken token)
{
    if (creationStarted_) throw NewWeChatRegistrationError::completionPending();
    identifier.validate();

    if (profileMayBeStaged_) {
        // An earlier contact may sit in the interaction's profile; leaving the
        // register event and coming back clears it.
        co_await expectRegisterInteraction(std::nullopt, token);
        co_await api_.updateInteractionEvent(LogtoInteractionEvent::signIn, token);
        liveCheck(token);
        co_await api_.updateInteractionEvent(LogtoInteractionEvent::register_, token);
        // Cleared only after both switches succeeded. The old contact is dropped with the profile,
        // so its verified and profileSaved flags cannot outlive what they describe.
        profileMayBeStaged_ = false;
        pendingContact_.reset();
    }

    // For telephone numbers, mid(1) below drops the first character without looking at it: "+4912"
    // is sent as "4912".
    const QString trimmed = identifier.text().trimmed();
    // The service takes telephone numbers as digits without the "+".
    const LogtoIdentifier sent = identifier.kind() == AccountIdentifier::Kind::email
        ? LogtoIdentifier{LogtoIdentifierType::email, trimmed}
        : LogtoIdentifier{LogtoIdentifierType::phone, trimmed.mid(1)};

    co_await expectRegisterInteraction(std::nullopt, token);
    const QString verificationId = co_await api_.createVerificationCode(sent, LogtoInteractionEvent::register_, token);
    liveCheck(token);
    // Replaced only once the new code exists, with both progress flags false so that createUser
    // verifies and saves this contact from the start.
    pendingContact_ = ContactVerification{sent, verificationId, false, false};
}

QCoro::Task<> NewWeChatRegistrationSession::confirmBody(QString code, Platform::CancellationToken token)
{
    if (requiresFreshWeChatProof_) throw NewWeChatRegistrationError::verificationRequired();

    // Three ways to a user id: one already known is only checked against the interaction; a
    // creation whose result was never seen is looked up first; otherwise the user is created now.
    if (registeredUserId_) {
        co_await expectRegisterInteraction(registeredUserId_, token);
    } else if (creationStarted_) {
        registeredUserId_ = co_await readRegisteredUserId(token);
        if (!registeredUserId_) {
            // Cleared so that, if createUser fails before identifying, requestBody will again
            // accept another contact.
            creationStarted_ = false;
            registeredUserId_ = co_await createUser(code, token);
        }
    } else {
        registeredUserId_ = co_await createUser(code, token);
    }

    std::optional<QString> redirectTo;
    std::exception_ptr failure;
    try {
        redirectTo = co_await api_.submitInteraction(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A definite failure passes on and registeredUserId_ stays set, so the next confirmation
        // submits again without creating a second user.
        if (!isOutcomeUnknown(failure)) std::rethrow_exception(failure);
        // The interaction may be spent: only a new WeChat proof can go on.
        requiresFreshWeChatProof_ = true;
        throw NewWeChatRegistrationError::verificationRequired();
    }

    liveCheck(token);
    try {
        co_await onSubmitRedirect_(*redirectTo);
    } catch (...) {
        failure = std::current_exception();
    }
    // The submit has succeeded, so the session ends whether or not the redirect did; a retry here
    // could not submit the same interaction again.
    close();
    if (failure) {
        if (isCancellation(failure, token)) throw Platform::CancelledError();
        throw NewWeChatRegistrationError::verificationRequired();
    }
}

QCoro::Task<QString> NewWeChatRegistrationSession::createUser(QString code, Platform::CancellationToken token)
{
    // Also reached when a confirmation comes before any code was requested or after a restart
    // dropped the contact.
    if (!pendingContact_) throw NewWeChatRegistrationError::verificationCodeRequired();

    if (!pendingContact_->verified) {
        const LogtoVerifyVerificationCodeRequest request{pendingContact_->identifier, pendingContact_->verificationId,
                                                         code.trimmed()};
        const QString verificationId = co_await api_.verifyVerificationCode(request, token);
        // Must precede the writes below: close() empties pendingContact_, which may have happened
        // during the wait.
        liveCheck(token);
        // The id returned by the check replaces the one from the request. On a retry with verified
        // set, the code argument is ignored.
        pendingContact_->verificationId = verificationId;
        pendingContact_->verified = true;
    }
    if (!pendingContact_->profileSaved) {
        // Set before the call, since a request that fails here may still have stored the contact
        // at the service; requestBody then clears the profile first.
        profileMayBeStaged_ = true;
        co_await api_.updateExperienceProfile(pendingContact_->identifier.type, pendingContact_->verificationId, token);
        liveCheck(token);
        pendingContact_->profileSaved = true;
    }

    co_await expectRegisterInteraction(std::nullopt, token);
    // Set before the call so that, if the result is lost, the next confirmation looks for the user
    // instead of creating one blindly.
    creationStarted_ = true;
    std::exception_ptr failure;
    // The exception is stored because co_await is not allowed inside a catch handler, and the
    // lookup below has to wait.
    try {
        co_await api_.identifyUser(wechatVerificationId_, std::nullopt, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        const std::optional<QString> userId = co_await readRegisteredUserId(token);
        // creationStarted_ stays true here, so a later confirmation reads the interaction again.
        if (!userId) throw NewWeChatRegistrationError::verificationRequired();
        co_return *userId;
    }
    if (isOutcomeUnknown(failure)) {
        // The identification may have created the user all the same.
        if (const std::optional<QString> userId = co_await readRegisteredUserId(token)) co_return *userId;
    }
    // Reached when the identification failed for certain or the lookup found no user. If the
    // lookup itself throws, the flag stays true and the question remains open for the next
    // confirmation.
    creationStarted_ = false;
    std::rethrow_exception(failure);
}

}  // namespace ZarnKit
