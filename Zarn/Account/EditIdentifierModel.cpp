/*
 * Drives the steps that set, change or remove an account's primary e-mail address or telephone
 * number. The usual path proves the user's identity with a code sent to an existing contact, sends
 * a second code to the new value, confirms it and updates the account with both record ids. An
 * account without contacts that may complete through WeChat uses a contact session instead.
 * Requests run one at a time as coroutines, and after an await a body checks that the model exists
 * and its ticket is current before it writes state. Failures arrive in handleError, which chooses
 * the stage and message.
 */
#include "EditIdentifierModel.h"

#include "ContactCandidate.h"

#include "Zarn/Common/ChangedValue.h"
#include "Zarn/Login/ContactErrorMessages.h"
#include "Zarn/Login/IdentityFailureMessages.h"

#include "ZarnKit/Auth/AccountContactRemovalError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/GraphemeText.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

using ZarnKit::AccountIdentifier;
using ZarnKit::ExistingAccountContactError;
using ZarnKit::LogtoAPIError;

namespace {

// Rethrows the stored exception to test its type and returns a copy, or nullopt for another type,
// so handlers can try one type after another on the same failure. The pointer must not be null,
// because std::rethrow_exception has no defined behaviour for that.
template <typename E>
std::optional<E> caught(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

bool hasMinimumCodeLength(const QString& code)
{
    return ZarnKit::characterCount(code) >= EditIdentifierModel::kMinimumCodeLength;
}

// Code fields' text as sent: white space and line breaks trimmed from both ends.
QString trimmedCode(const QString& code) { return code.trimmed(); }

}  // namespace

EditIdentifierModel::EditIdentifierModel(ZarnKit::AuthManager& auth, ContactEditorRequest request,
                                         std::function<void()> dismiss, Clock clock, QObject* parent)
    : QObject(parent), auth_(auth), request_(std::move(request)), dismiss_(std::move(dismiss)),
      clock_(std::move(clock))
{
}

// The destructor body runs before the members are destroyed, so the operation is dropped while the
// state its callbacks use still exists.
EditIdentifierModel::~EditIdentifierModel() { operation_.drop(); }

// ---- Derived

bool EditIdentifierModel::isWeChatContactCompletion() const
{
    // Needs all three: the permission flag, no current contact, and no contact that could receive
    // an identity code. A single verification option is enough to take the usual step-up path. No
    // method here assigns request_, so the mode does not change while the editor is open.
    return request_.canCompleteWeChatContact && !request_.currentValue && request_.verificationOptions.isEmpty();
}

std::optional<AccountIdentifier> EditIdentifierModel::newIdentifier() const
{
    return newContactCandidate(request_.type, input_, selectedCountry_);
}

int EditIdentifierModel::resendSecondsRemaining() const
{
    // Read once, so that the comparison and the subtraction use the same instant.
    const Platform::Timestamp current = now();
    if (resendAvailableAt_ <= current) return 0;
    const std::int64_t left = resendAvailableAt_.microsecondsSince1970() - current.microsecondsSince1970();
    // Rounds up to whole seconds, so 0 is not shown while sending is still blocked: 59,200,000
    // microseconds left give 60,199,999 / 1,000,000 = 60, and 1 microsecond left gives 1.
    return int((left + 999'999) / 1'000'000);
}

// An empty clock means the system time; a supplied one governs both the countdown and the check in
// sendNewCode().
Platform::Timestamp EditIdentifierModel::now() const { return clock_ ? clock_() : Platform::Timestamp::now(); }

// ---- State

void EditIdentifierModel::setFocusedField(std::optional<Field> field)
{
    assignIfChanged(this, focusedField_, field, &EditIdentifierModel::focusedFieldChanged);
}

void EditIdentifierModel::setIdentitySelected(std::optional<AccountIdentifier> identifier)
{
    assignIfChanged(this, identitySelected_, std::move(identifier), &EditIdentifierModel::controlsChanged);
}

void EditIdentifierModel::setIdentityCode(const QString& code)
{
    assignIfChanged(this, identityCode_, code, &EditIdentifierModel::identityCodeChanged);
}

void EditIdentifierModel::setInput(const QString& input)
{
    assignIfChanged(this, input_, input, &EditIdentifierModel::inputChanged);
}

void EditIdentifierModel::setNewCode(const QString& code)
{
    assignIfChanged(this, newCode_, code, &EditIdentifierModel::newCodeChanged);
}

void EditIdentifierModel::setConflictAlert(bool shown)
{
    assignIfChanged(this, conflictAlert_, shown, &EditIdentifierModel::conflictAlertChanged);
}

void EditIdentifierModel::setShowCountryAlert(bool shown)
{
    assignIfChanged(this, showCountryAlert_, shown, &EditIdentifierModel::showCountryAlertChanged);
}

void EditIdentifierModel::setShowRemoveConfirm(bool shown)
{
    assignIfChanged(this, showRemoveConfirm_, shown, &EditIdentifierModel::showRemoveConfirmChanged);
}

// Shares controlsChanged with the identity choice. The record ids and pendingNewIdentifier_ are
// assigned directly, so code that writes them has to emit that signal itself.
void EditIdentifierModel::setContactSession(std::shared_ptr<RequiredContactSession> session)
{
    assignIfChanged(this, contactSession_, std::move(session), &EditIdentifierModel::controlsChanged);
}

void EditIdentifierModel::setStage(Stage stage)
{
    assignIfChanged(this, stage_, stage, &EditIdentifierModel::stageChanged);
}

void EditIdentifierModel::setWorking(bool working)
{
    assignIfChanged(this, isWorking_, working, &EditIdentifierModel::isWorkingChanged);
}

void EditIdentifierModel::setErrorMessage(std::optional<QString> message)
{
    assignIfChanged(this, errorMessage_, std::move(message), &EditIdentifierModel::errorMessageChanged);
}

void EditIdentifierModel::enterStage(Stage stage, std::optional<Field> focus)
{
    // The stage changes before the focus, so a listener told of the new focus finds the stage that
    // holds the field already current. An absent focus clears the old one.
    setStage(stage);
    setFocusedField(focus);
}

// ---- What the controls may do now

bool EditIdentifierModel::canSendIdentityCode() const { return !isWorking_ && identitySelected_.has_value(); }

bool EditIdentifierModel::canConfirmIdentityCode() const
{
    return !isWorking_ && hasMinimumCodeLength(identityCode_);
}

bool EditIdentifierModel::canSendNewCode() const { return !isWorking_ && newIdentifier().has_value(); }

bool EditIdentifierModel::canConfirmNewCode() const { return !isWorking_ && hasMinimumCodeLength(newCode_); }

// The answer depends on the clock at the time of the call. These methods emit no signal when the
// delay runs out, so whoever shows the countdown has to ask again.
bool EditIdentifierModel::canResend() const { return !isWorking_ && resendSecondsRemaining() == 0; }

bool EditIdentifierModel::offersRemoval() const
{
    // Both lastContact and unknown keep removal from being offered; the request has to say
    // allowed.
    return request_.currentValue.has_value() && request_.removal == IdentifierRemoval::allowed;
}

// ---- Running an operation

void EditIdentifierModel::runOperation(Body body)
{
    // A call made while another operation runs is ignored without a message, so two requests
    // cannot change the stage against each other.
    if (isWorking_) return;
    setWorking(true);
    setErrorMessage(std::nullopt);
    // The ticket is taken before the body starts, because the body needs its id and token to call
    // isCurrent() after an await.
    const ScreenOperation::Ticket ticket = operation_.start();
    // A QCoro task starts running as soon as it is called, so the body can get as far as succeed()
    // inside the next line; the pointer must be taken before that.
    const QPointer<EditIdentifierModel> self(this);
    QCoro::Task<> running = body(ticket.id, ticket.token);
    // A body that ends at once may have closed the screen and its model.
    if (!self) return;
    operation_.run(
        this, std::move(running), ticket, [this](const std::exception_ptr& failure) { handleError(failure); },
        [this] { setWorking(false); });
}

bool EditIdentifierModel::isCurrent(const QUuid& id, const Platform::CancellationToken& token) const
{
    return operation_.isCurrent(id, token);
}

// After a success that ends the editor.
void EditIdentifierModel::succeed()
{
    // dismiss_ comes last because it may destroy this model. For the same reason callers do
    // nothing after succeed().
    if (request_.onSuccess) request_.onSuccess();
    if (dismiss_) dismiss_();
}

// ---- Appearing and disappearing

void EditIdentifierModel::appear()
{
    if (isWeChatContactCompletion()) return;
    if (!identityRecordId_) {
        // A step-up record that is still valid skips both identity stages and opens the input at
        // once. When identityRecordId_ is already set, a second appearance leaves the stage as it
        // was.
        if (const std::optional<QString> cached = auth_.validStepUpRecordId()) {
            identityRecordId_ = cached;
            emit controlsChanged();
            enterStage(Stage::input, Field::input);
            return;
        }
    }
    // Preselects the first option, but keeps a choice already made when the screen appears again.
    if (!identitySelected_ && !request_.verificationOptions.isEmpty())
        setIdentitySelected(request_.verificationOptions.first());
}

void EditIdentifierModel::disappear()
{
    operation_.drop();
    if (contactSession_) resetContactSession();
    // With the flag still set, runOperation() would ignore every request after the screen appears
    // again.
    setWorking(false);
}

// ---- The step-up

void EditIdentifierModel::sendIdentityCode()
{
    if (isWeChatContactCompletion() || !identitySelected_) return;
    // The values are copied into the lambda and from there into the coroutine's own parameters, so
    // edits made while the request runs do not reach it, and the coroutine does not depend on the
    // lambda staying alive.
    runOperation([this, identifier = *identitySelected_](QUuid id, Platform::CancellationToken token) {
        return sendIdentityCodeBody(identifier, id, token);
    });
}

QCoro::Task<> EditIdentifierModel::sendIdentityCodeBody(AccountIdentifier identifier, QUuid id,
                                                        Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    QCoro::Task<ZarnKit::PendingAccountVerification> requesting = auth_.requestAccountVerificationCode(identifier);
    const ZarnKit::PendingAccountVerification pending = co_await std::move(requesting);
    // self is tested first, since isCurrent() is a member call and must not run on a destroyed
    // model. Throwing leaves the body before a stale reply can overwrite the record or the stage.
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    // The id is held from the moment the code is sent, so a set identityRecordId_ does not by
    // itself mean that identity is proven. Sending again replaces it, and the typed code is
    // cleared because it belonged to the earlier record.
    identityRecordId_ = pending.recordId;
    identityExpiresAt_ = pending.expiresAt;
    emit controlsChanged();
    setIdentityCode(QString());
    enterStage(Stage::identityCode, Field::identityCode);
}

void EditIdentifierModel::confirmIdentityCode()
{
    if (isWeChatContactCompletion() || !identitySelected_ || !identityRecordId_) return;
    runOperation([this, identifier = *identitySelected_, recordId = *identityRecordId_,
                  code = trimmedCode(identityCode_)](QUuid id, Platform::CancellationToken token) {
        return confirmIdentityCodeBody(identifier, recordId, code, id, token);
    });
}

QCoro::Task<> EditIdentifierModel::confirmIdentityCodeBody(AccountIdentifier identifier, QString recordId,
                                                           QString code, QUuid id, Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    QCoro::Task<QString> confirming = auth_.confirmAccountVerificationCode(identifier, recordId, code);
    // The returned text is not used; success means that nothing was thrown. Caching waits for
    // this, so an unconfirmed record cannot let a later appear() skip the step-up.
    co_await std::move(confirming);
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    // The record as held now; a record without expiry is used but not kept.
    if (identityRecordId_) auth_.cacheStepUpRecord(*identityRecordId_, identityExpiresAt_);
    enterStage(Stage::input, Field::input);
}

// ---- The new value

void EditIdentifierModel::sendCode()
{
    if (const std::optional<AccountIdentifier> identifier = newIdentifier()) sendNewCode(*identifier);
}

void EditIdentifierModel::resend()
{
    // Uses the identifier the last code went to, not the present input, which may have changed
    // since.
    if (pendingNewIdentifier_) sendNewCode(*pendingNewIdentifier_);
}

void EditIdentifierModel::sendNewCode(const AccountIdentifier& identifier)
{
    // The delay blocks sending only in the newCode stage. After returnToInput() a new code can go
    // out at once, even with part of the delay left, so correcting a mistyped contact costs no
    // wait.
    if (stage_ == Stage::newCode && now() < resendAvailableAt_) return;
    runOperation([this, identifier](QUuid id, Platform::CancellationToken token) {
        return sendNewCodeBody(identifier, id, token);
    });
}

QCoro::Task<> EditIdentifierModel::sendNewCodeBody(AccountIdentifier identifier, QUuid id,
                                                   Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    if (isWeChatContactCompletion()) {
        // The local pointer keeps the session alive across the await even if resetContactSession()
        // clears the member meanwhile.
        const std::shared_ptr<RequiredContactSession> session = contactSession_;
        if (!session) throw ExistingAccountContactError::verificationRequired();
        QCoro::Task<> requesting = session->requestVerificationCode(identifier, token);
        co_await std::move(requesting);
        if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
        newRecordId_.reset();
    } else {
        QCoro::Task<ZarnKit::PendingAccountVerification> requesting =
            auth_.requestAccountVerificationCode(identifier);
        const ZarnKit::PendingAccountVerification pending = co_await std::move(requesting);
        if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
        newRecordId_ = pending.recordId;
    }
    // Written only after the request succeeded, so a failed send does not itself replace the
    // earlier identifier, record id or delay. The delay counts from the reply, not from the start
    // of the request.
    pendingNewIdentifier_ = identifier;
    resendAvailableAt_ = now().addingSeconds(kResendDelaySeconds);
    emit controlsChanged();
    setNewCode(QString());
    enterStage(Stage::newCode, Field::newCode);
}

void EditIdentifierModel::confirmNewCode()
{
    const QString code = trimmedCode(newCode_);
    // This branch must come before the guard below: completion mode holds no identityRecordId_ and
    // would be turned away there.
    if (isWeChatContactCompletion()) {
        runOperation([this, code](QUuid id, Platform::CancellationToken token) {
            return confirmContactSessionBody(code, id, token);
        });
        return;
    }
    if (!pendingNewIdentifier_ || !newRecordId_ || !identityRecordId_) return;
    runOperation([this, identifier = *pendingNewIdentifier_, newRecordId = *newRecordId_,
                  identityRecordId = *identityRecordId_, code](QUuid id, Platform::CancellationToken token) {
        return confirmNewCodeBody(identifier, newRecordId, identityRecordId, code, id, token);
    });
}

QCoro::Task<> EditIdentifierModel::confirmNewCodeBody(AccountIdentifier identifier, QString newRecordId,
                                                      QString identityRecordId, QString code, QUuid id,
                                                      Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    ZarnKit::AuthManager& auth = auth_;
    QCoro::Task<QString> confirming = auth.confirmAccountVerificationCode(identifier, newRecordId, code);
    co_await std::move(confirming);
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    // The update must follow the confirmation, as it presents newRecordId for the new contact and
    // identityRecordId for the user. If the ticket went stale during the first await, the body has
    // already ended, with the code confirmed but the account not updated.
    QCoro::Task<> updating = identifier.kind() == AccountIdentifier::Kind::phone
                                 ? auth.updatePrimaryPhone(identifier.text(), newRecordId, identityRecordId)
                                 : auth.updatePrimaryEmail(identifier.text(), newRecordId, identityRecordId);
    co_await std::move(updating);
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    succeed();
}

QCoro::Task<> EditIdentifierModel::confirmContactSessionBody(QString code, QUuid id, Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    const std::shared_ptr<RequiredContactSession> session = contactSession_;
    if (!session) throw ExistingAccountContactError::verificationRequired();
    QCoro::Task<> confirming = session->confirmVerificationCode(code, token);
    co_await std::move(confirming);
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    succeed();
}

void EditIdentifierModel::returnToInput()
{
    // Forgets the abandoned contact and its record but keeps identityRecordId_, so another contact
    // can be entered without a second step-up.
    pendingNewIdentifier_.reset();
    newRecordId_.reset();
    emit controlsChanged();
    setNewCode(QString());
    setErrorMessage(std::nullopt);
    enterStage(Stage::input, Field::input);
}

void EditIdentifierModel::showCountryCodeNotice()
{
    setFocusedField(std::nullopt);
    setShowCountryAlert(true);
}

void EditIdentifierModel::continueWithWeChat() {}

// ---- Removal

void EditIdentifierModel::requestRemoval() { setShowRemoveConfirm(true); }

void EditIdentifierModel::removeIdentifier()
{
    // Repeats the rule behind offersRemoval(), so a call from elsewhere cannot get past it.
    // Without a step-up record id nothing is sent.
    if (request_.removal != IdentifierRemoval::allowed || isWeChatContactCompletion() || !identityRecordId_) return;
    runOperation([this, identityRecordId = *identityRecordId_](QUuid id, Platform::CancellationToken token) {
        return removeBody(identityRecordId, id, token);
    });
}

QCoro::Task<> EditIdentifierModel::removeBody(QString identityRecordId, QUuid id, Platform::CancellationToken token)
{
    const QPointer<EditIdentifierModel> self(this);
    QCoro::Task<> removing = request_.type == EditIdentifierType::phone ? auth_.deletePrimaryPhone(identityRecordId)
                                                                        : auth_.deletePrimaryEmail(identityRecordId);
    co_await std::move(removing);
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    succeed();
}

// ---- The contact session

void EditIdentifierModel::resetContactSession()
{
    // A running body may hold its own pointer to the session, so clearing the member alone would
    // not end it; cancel() has to be called while the member is still set.
    if (contactSession_) contactSession_->cancel();
    contactSession_.reset();
    pendingNewIdentifier_.reset();
    newRecordId_.reset();
    emit controlsChanged();
    setNewCode(QString());
    enterStage(Stage::identityPicker, std::nullopt);
}

// ---- Failures

void EditIdentifierModel::handleError(const std::exception_ptr& failure)
{
    // The order matters in completion mode. Session errors choose their own stages, and a session
    // that needs its completion confirmed must reach the completion stage even on a LogtoAPIError,
    // which handleServiceError() could answer by resetting the session.
    if (isWeChatContactCompletion()) {
        if (const auto error = caught<ExistingAccountContactError>(failure)) {
            handleContactSessionError(*error);
            return;
        }
        if (contactSession_ && contactSession_->needsCompletionConfirmation()) {
            enterStage(Stage::completion, std::nullopt);
            setErrorMessage(errorMessageFor(failure));
            return;
        }
    }
    if (const auto error = caught<LogtoAPIError>(failure)) {
        handleServiceError(*error, failure);
        return;
    }
    setErrorMessage(errorMessageFor(failure));
}

void EditIdentifierModel::handleContactSessionError(const ExistingAccountContactError& error)
{
    using Case = ExistingAccountContactError::Case;
    // The first three cases give up the session and start over, while verificationCodeRequired
    // keeps it and returns to the input. Cases that break go on to show a message;
    // completionPending returns with the message cleared.
    switch (error.kind()) {
    case Case::accountChanged:
    case Case::verificationRequired:
    case Case::closed: resetContactSession(); break;
    case Case::verificationCodeRequired: enterStage(Stage::input, Field::input); break;
    case Case::completionPending:
        enterStage(Stage::completion, std::nullopt);
        setErrorMessage(std::nullopt);
        return;
    case Case::weChatUnavailable:
    case Case::operationInProgress: break;
    }
    setErrorMessage(userFacingMessage(error));
}

void EditIdentifierModel::handleServiceError(const LogtoAPIError& error, const std::exception_ptr& failure)
{
    using Kind = LogtoAPIError::Kind;
    const bool weChat = isWeChatContactCompletion();
    switch (error.kind()) {
    case Kind::userNotIdentified:
    case Kind::interactionDisabled:
    case Kind::verificationSessionNotFound:
    case Kind::unauthorized:
        // In completion mode all four kinds discard the session. Otherwise unauthorized alone
        // discards the step-up record, and the other three leave the stage unchanged and only show
        // a message.
        if (weChat) {
            resetContactSession();
            setErrorMessage(verifyAgainMessage());
            return;
        }
        if (error.kind() != Kind::unauthorized) break;
        // The account API refused the identity record: a new step-up is needed.
        auth_.invalidateStepUpRecord();
        identityRecordId_.reset();
        identityExpiresAt_.reset();
        emit controlsChanged();
        enterStage(Stage::identityPicker, std::nullopt);
        //: Error: previous identity verification expired
        setErrorMessage(tr("Please verify your identity again."));
        return;
    case Kind::identifierInUse:
        // The "Already in use" alert tells the rest.
        setConflictAlert(true);
        // The refused contact is forgotten but identityRecordId_ stays, so a different one can be
        // tried without proving identity again.
        pendingNewIdentifier_.reset();
        newRecordId_.reset();
        emit controlsChanged();
        setNewCode(QString());
        enterStage(Stage::input, Field::input);
        return;
    default: break;
    }
    setErrorMessage(errorMessageFor(failure));
}

QString EditIdentifierModel::verifyAgainMessage() const
{
    return userFacingMessage(ExistingAccountContactError::verificationRequired());
}

QString EditIdentifierModel::errorMessageFor(const std::exception_ptr& failure)
{
    if (caught<ZarnKit::AccountContactRemovalError>(failure)) {
        //: Account: last contact cannot be removed, but can be changed
        return tr("Keep at least one email or phone linked to your account.");
    }
    if (const auto error = caught<LogtoAPIError>(failure)) {
        if (error->kind() == LogtoAPIError::Kind::verificationFailed) {
            //: Error: verification code invalid
            return tr("The code is incorrect or has expired.");
        }
        // handleServiceError() returns before asking for this kind's text, so handleError() gets
        // here through its completion branch.
        if (error->kind() == LogtoAPIError::Kind::identifierInUse) {
            //: Error: identifier already in use (inline)
            return tr("This contact is already linked to another account.");
        }
    }
    return userFacingMessage(failure);
}

}  // namespace Zarn

#include "moc_EditIdentifierModel.cpp"
