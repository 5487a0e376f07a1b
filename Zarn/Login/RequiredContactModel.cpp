/*
 * Runs the steps that give an account a verified contact, as a state machine over the current
 * stage. The controls start coroutines through runOperation(), which marks the model as working
 * and ties the run to a ticket. Calls on the session pass through sessionBody(), which takes the
 * success step only while that ticket is current. Failures reach handleError(), where recovery()
 * picks a reaction that sets the stage, raises the alert or leaves the flow. Cancelling an
 * operation or destroying the model also cancels the session.
 */
#include "RequiredContactModel.h"

#include "ContactErrorMessages.h"
#include "IdentityFailureMessages.h"
#include "InputSanitizers.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContactValidators.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/GraphemeText.h"

#include "Zarn/Common/ChangedValue.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

using ZarnKit::AccountIdentifier;
using ZarnKit::ExistingAccountContactError;
using ZarnKit::LogtoAPIError;
using ZarnKit::NewWeChatRegistrationError;

namespace {

QString verifyIdentityAgain()
{
    //: Error when first-contact WeChat verification expired
    return RequiredContactModel::tr("Please verify your identity again.");
}

// Rethrows the failure to learn its type and maps each case of the two session errors to a
// reaction. Any other type gives no value, so that recovery() goes on to its next check.
std::optional<RequiredContactModel::Recovery> sessionErrorRecovery(const std::exception_ptr& failure)
{
    using Reaction = RequiredContactModel::Reaction;
    try {
        std::rethrow_exception(failure);
    } catch (const NewWeChatRegistrationError& error) {
        using Case = NewWeChatRegistrationError::Case;
        switch (error.kind()) {
        case Case::closed:
        case Case::verificationRequired: return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::restart};
        case Case::verificationCodeRequired:
            return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::backToInput};
        // There is no message here, because handleError() shows the completion stage without an
        // alert.
        case Case::completionPending: return RequiredContactModel::Recovery{std::nullopt, Reaction::completion};
        case Case::weChatUnavailable:
        case Case::operationInProgress:
            return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::alertOnly};
        }
    } catch (const ExistingAccountContactError& error) {
        using Case = ExistingAccountContactError::Case;
        switch (error.kind()) {
        case Case::accountChanged:
        case Case::verificationRequired:
        case Case::closed: return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::restart};
        case Case::verificationCodeRequired:
            return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::backToInput};
        case Case::completionPending: return RequiredContactModel::Recovery{std::nullopt, Reaction::completion};
        case Case::weChatUnavailable:
        case Case::operationInProgress:
            return RequiredContactModel::Recovery{userFacingMessage(error), Reaction::alertOnly};
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

// The first stage is read from purpose_, since the parameter has been moved from by then; this
// needs purpose_ declared before stage_ in the class. A registration starts at input with the
// session it was given, while an existing account starts at verifyWeChat and gets its session in
// startSessionBody().
RequiredContactModel::RequiredContactModel(Purpose purpose, std::shared_ptr<RequiredContactSession> session,
                                           Callbacks callbacks, Clock clock, QObject* parent)
    : QObject(parent),
      purpose_(std::move(purpose)),
      callbacks_(std::move(callbacks)),
      clock_(std::move(clock)),
      session_(std::move(session)),
      stage_(purpose_.kind == Purpose::Kind::registration ? Stage::input : Stage::verifyWeChat)
{
    // candidateIdentifier() reads both inputs, so an edit in either can change whether a code can
    // be sent.
    const auto changed = [this] { emit controlsChanged(); };
    connect(&emailInput_, &LoginEmailInputModel::emailChanged, this, changed);
    connect(&phoneInput_, &LoginPhoneInputModel::phoneNumberChanged, this, changed);
    connect(&phoneInput_, &LoginPhoneInputModel::countrySelectRequested, this, [this] { setShowCountryAlert(true); });
}

// The operation is dropped before the session is cancelled, so a failure caused by the cancelling
// no longer reaches handleError(). Unlike cancelOperation(), this leaves the working flag alone
// and emits nothing.
RequiredContactModel::~RequiredContactModel()
{
    // A screen that goes away never leaves its session open.
    operation_.drop();
    if (session_) session_->cancel();
}

RequiredContactModel::Recovery RequiredContactModel::recovery(const std::exception_ptr& failure, Purpose::Kind purpose,
                                                              bool sessionNeedsCompletionConfirmation)
{
    // The order of the checks decides the result: the session's own errors come first, then an
    // unconfirmed completion, then the server's error kinds, and last a plain alert.
    if (auto sessionRecovery = sessionErrorRecovery(failure)) return *sessionRecovery;
    const QString description = userFacingMessage(failure);
    // An unconfirmed final step outranks the kinds below, some of which lead back to input. A
    // verificationFailed error, for example, gives completionWithAlert here instead of stayOnCode.
    if (sessionNeedsCompletionConfirmation) return {description, Reaction::completionWithAlert};
    try {
        std::rethrow_exception(failure);
    } catch (const LogtoAPIError& error) {
        using Kind = LogtoAPIError::Kind;
        switch (error.kind()) {
        case Kind::userNotIdentified:
        case Kind::unauthorized:
        case Kind::interactionDisabled:
        case Kind::verificationSessionNotFound: return {verifyIdentityAgain(), Reaction::restart};
        //: A wrong or expired one-time code.
        case Kind::verificationFailed: return {tr("The code is incorrect or has expired."), Reaction::stayOnCode};
        case Kind::identifierInUse:
            // The purpose changes only the wording; both flows go back to input for another
            // contact.
            if (purpose == Purpose::Kind::existingAccount) {
                //: Message when identifier already used by another account
                return {tr("This contact is already linked to another account. Please contact support to merge "
                           "accounts."),
                        Reaction::backToInput};
            }
            //: New WeChat registration cannot claim another account's contact
            return {tr("This email or phone is already linked to an account. Sign in with it instead."),
                    Reaction::backToInput};
        // Kinds without a row of their own leave the switch and end as an alert with the general
        // description.
        default: break;
        }
    } catch (...) {
    }
    return {description, Reaction::alertOnly};
}

// ---- State

void RequiredContactModel::setMethod(ContactMethod method)
{
    // The method is frozen during an operation, so the form and the back label go on matching the
    // contact in use.
    if (isWorking_) return;
    assignChanged(method_, method, [this] {
        emit methodChanged(method_);
        emit controlsChanged();
    });
}

void RequiredContactModel::setInputCode(const QString& code)
{
    // The text is stored as typed; cleanedCode() cleans it on each read.
    assignChanged(inputCode_, code, [this] {
        emit inputCodeChanged(inputCode_);
        emit controlsChanged();
    });
}

void RequiredContactModel::setShowErrorAlert(bool shown)
{
    assignChanged(showErrorAlert_, shown, [this] { emit showErrorAlertChanged(showErrorAlert_); });
}

void RequiredContactModel::setShowCountryAlert(bool shown)
{
    assignChanged(showCountryAlert_, shown, [this] { emit showCountryAlertChanged(showCountryAlert_); });
}

void RequiredContactModel::setInputFocused(bool focused)
{
    assignChanged(isInputFocused_, focused, [this] { emit isInputFocusedChanged(isInputFocused_); });
}

void RequiredContactModel::setCodeFocused(bool focused)
{
    assignChanged(isCodeFocused_, focused, [this] { emit isCodeFocusedChanged(isCodeFocused_); });
}

void RequiredContactModel::setStage(Stage stage)
{
    assignChanged(stage_, stage, [this] {
        emit stageChanged(stage_);
        emit controlsChanged();
    });
}

void RequiredContactModel::setWorking(bool working)
{
    assignChanged(isWorking_, working, [this] {
        emit isWorkingChanged(isWorking_);
        emit controlsChanged();
    });
}

void RequiredContactModel::setPendingIdentifier(std::optional<AccountIdentifier> identifier)
{
    pendingIdentifier_ = std::move(identifier);
    // Emitted on every call, even for an equal identifier, and the only notice of this change, as
    // the identifier has no signal of its own.
    emit controlsChanged();
}

// A clock passed to the constructor replaces the system time for both the start and the countdown
// of the resend delay.
Platform::Timestamp RequiredContactModel::now() const { return clock_ ? clock_() : Platform::Timestamp::now(); }

std::optional<AccountIdentifier> RequiredContactModel::candidateIdentifier() const
{
    if (method_ == ContactMethod::phone) {
        // The national part is checked alone and then again with the dialling code in front.
        // Failing either check gives no identifier, and sendCodeTo() then does nothing.
        const std::optional<QString> national = ZarnKit::normalizedMainlandChinaPhoneInput(phoneInput_.phoneNumber());
        if (!national) return std::nullopt;
        const QString number = phoneInput_.selectedCountry().dialCode + *national;
        if (!ZarnKit::isValidPhoneNumber(number)) return std::nullopt;
        return AccountIdentifier::phone(number);
    }
    const QString email = emailInput_.email().trimmed();
    if (!ZarnKit::isValidEmail(email)) return std::nullopt;
    return AccountIdentifier::email(email);
}

QString RequiredContactModel::cleanedCode() const { return sanitizedVerificationCode(inputCode_); }

// Tests the cleaned code, which is the same text confirmCode() sends.
bool RequiredContactModel::canConfirm() const { return ZarnKit::characterCount(cleanedCode()) == 6; }

int RequiredContactModel::resendSecondsRemaining() const
{
    const Platform::Timestamp current = now();
    // Before the first code resendAvailableAt_ is Timestamp::min(), so this returns 0 and the
    // subtraction below never works on that extreme value.
    if (resendAvailableAt_ <= current) return 0;
    const std::int64_t left = resendAvailableAt_.microsecondsSince1970() - current.microsecondsSince1970();
    // Rounds up, so 0 is never shown while resendCode() would still refuse. With 59.2 s left,
    // (59,200,000 + 999,999) / 1,000,000 gives 60; with exactly 2 s left it gives 2.
    return int((left + 999'999) / 1'000'000);
}

// ---- Texts

QString RequiredContactModel::title() const
{
    if (purpose_.kind == Purpose::Kind::existingAccount) {
        //: Title asking a signed-in WeChat-only account to add its first contact
        return tr("Add an email or phone");
    }
    //: Title for required contact after a new WeChat authorization
    return tr("Complete your account");
}

QString RequiredContactModel::subtitle() const
{
    if (purpose_.kind == Purpose::Kind::existingAccount) {
        //: Explains first-contact completion right after a WeChat-only account signs in
        return tr("Your account has no email or phone yet. Verify your WeChat account, then add one so you can always "
                  "sign in.");
    }
    //: Explains that a verified contact is required for new WeChat registration
    return tr("Add a verified email or phone to finish creating your account.");
}

QString RequiredContactModel::backButtonLabel() const
{
    // At the code stage back() returns to the contact form, so the label names what can be
    // changed; at other stages it leaves the flow.
    if (stage_ == Stage::code) return method_ == ContactMethod::phone ? tr("Change Phone") : tr("Change Email");
    if (purpose_.kind == Purpose::Kind::existingAccount) return tr("Not Now");
    //: Cancel pending WeChat registration and return to login options
    return tr("Back to login");
}

QString RequiredContactModel::retryMessage() const
{
    if (purpose_.kind == Purpose::Kind::existingAccount) {
        //: Retry to confirm the contact update after an interrupted response
        return tr("Try again to finish updating your account.");
    }
    //: Retry to confirm WeChat registration after an interrupted response
    return tr("Try again to finish creating your account.");
}

QString RequiredContactModel::sentMessage() const
{
    if (!pendingIdentifier_) return {};
    //: Where the one-time code went; %1 is the masked address or number.
    return tr("The code has been sent to %1").arg(ZarnKit::AuthManager::maskedContact(pendingIdentifier_->text()));
}

bool RequiredContactModel::isBackEnabled() const
{
    if (isWorking_) return false;
    // Once the final step awaits confirmation, the code stage offers no way back to another
    // contact. The other stages stay open to leaving.
    return !(stage_ == Stage::code && session_ && session_->needsCompletionConfirmation());
}

// ---- Operations

void RequiredContactModel::runOperation(Body body)
{
    // A second press during an operation is ignored, not queued.
    if (isWorking_) return;
    // The flags are set before the body is called, because a coroutine body can run, and even
    // finish, within that call.
    setWorking(true);
    setInputFocused(false);
    setCodeFocused(false);
    const ScreenOperation::Ticket ticket = operation_.start();
    const QPointer<RequiredContactModel> self(this);
    QCoro::Task<> running = body(ticket.id, ticket.token);
    // A body that ends at once may have closed the screen and its model.
    if (!self) return;
    // The last handler clears the working flag when the operation ends. It does not run for a
    // dropped operation, which is why cancelOperation() clears the flag itself.
    operation_.run(
        this, std::move(running), ticket, [this](const std::exception_ptr& failure) { handleError(failure); },
        [this] { setWorking(false); });
}

bool RequiredContactModel::isCurrent(const QUuid& id, const Platform::CancellationToken& token) const
{
    return operation_.isCurrent(id, token);
}

void RequiredContactModel::continueWithWeChat()
{
    // A registration already has its session, so there is nothing to start. An existing account
    // without a start function is ignored too.
    if (purpose_.kind != Purpose::Kind::existingAccount || !purpose_.startSession) return;
    runOperation([this](QUuid id, Platform::CancellationToken token) { return startSessionBody(id, token); });
}

QCoro::Task<> RequiredContactModel::startSessionBody(QUuid id, Platform::CancellationToken token)
{
    // The model may be destroyed while the coroutine is suspended, so `self` must be checked
    // before any member is used after the co_await.
    const QPointer<RequiredContactModel> self(this);
    // The local copy lives in the coroutine's frame, so the function outlasts a model destroyed
    // during the wait.
    const StartSession start = purpose_.startSession;
    std::shared_ptr<RequiredContactSession> started = co_await start(token);
    // A session that arrives too late has no owner to close it, so it is cancelled here. `self` is
    // tested first because isCurrent() reads a member.
    if (!self || !isCurrent(id, token)) {
        if (started) started->cancel();
        throw Platform::CancelledError();
    }
    // The session is stored before the stage changes, so listeners to stageChanged already find
    // it.
    session_ = std::move(started);
    setStage(Stage::input);
    setInputFocused(true);
}

void RequiredContactModel::sendCode() { sendCodeTo(candidateIdentifier()); }

void RequiredContactModel::resendCode()
{
    // The delay is enforced here as well as in what the controls show. The code goes to the
    // pending identifier, not to whatever the input fields hold now.
    if (resendSecondsRemaining() > 0) return;
    sendCodeTo(pendingIdentifier_);
}

void RequiredContactModel::sendCodeTo(const std::optional<AccountIdentifier>& identifier)
{
    if (!identifier) return;
    // Both lambdas need their own copy of the identifier: sendCode() passes a temporary that is
    // gone once this call returns, and resendCode() passes pendingIdentifier_, which codeSent()
    // overwrites.
    runSessionOperation(
        [identifier = *identifier](RequiredContactSession& session, Platform::CancellationToken token) {
            return session.requestVerificationCode(identifier, std::move(token));
        },
        [this, identifier = *identifier] { codeSent(identifier); });
}

void RequiredContactModel::codeSent(const AccountIdentifier& identifier)
{
    // The identifier and the resend time are set before the stage, so listeners to stageChanged
    // read the new sentMessage() and countdown.
    setPendingIdentifier(identifier);
    setInputCode(QString());
    // The 60 seconds count from the successful request, not from the press of the button.
    resendAvailableAt_ = now().addingSeconds(kResendDelaySeconds);
    setStage(Stage::code);
    setInputFocused(false);
    setCodeFocused(true);
    // The resend time has no signal of its own, and on a resend the stage is already code, so the
    // controls are told here.
    emit controlsChanged();
}

void RequiredContactModel::confirmCode()
{
    // The code is cleaned and captured at the press, so later edits of the field do not change
    // what is sent.
    runSessionOperation(
        [code = cleanedCode()](RequiredContactSession& session, Platform::CancellationToken token) {
            return session.confirmVerificationCode(code, std::move(token));
        },
        [this] {
            // The opener takes the screen away; the operation ends as usual.
            if (callbacks_.onComplete) callbacks_.onComplete();
        });
}

void RequiredContactModel::runSessionOperation(SessionCall call, std::function<void()> onSuccess)
{
    // This lambda only calls the coroutine and is not one itself. sessionBody() takes its
    // parameters by value, so they live in its frame after the lambda is gone.
    runOperation([this, call = std::move(call), onSuccess = std::move(onSuccess)](QUuid id,
                                                                                Platform::CancellationToken token) {
        return sessionBody(call, onSuccess, id, token);
    });
}

QCoro::Task<> RequiredContactModel::sessionBody(SessionCall call, std::function<void()> onSuccess, QUuid id,
                                                Platform::CancellationToken token)
{
    const QPointer<RequiredContactModel> self(this);
    // The local shared pointer keeps the session alive across the wait, even if restart() drops
    // the model's reference meanwhile.
    const std::shared_ptr<RequiredContactSession> session = session_;
    // Without a session this error takes the normal failure path, where verificationRequired leads
    // to restart().
    if (!session) throw ExistingAccountContactError::verificationRequired();
    QCoro::Task<> running = call(*session, token);
    co_await std::move(running);
    // onSuccess captures the model by plain pointer, so it may run only while the model exists and
    // the operation is still the current one.
    if (!self || !isCurrent(id, token)) throw Platform::CancelledError();
    onSuccess();
}

void RequiredContactModel::back()
{
    if (stage_ == Stage::code) {
        returnToInput();
        return;
    }
    // The operation and session are closed before the callback, because the opener may destroy
    // this model inside onExit. Nothing here touches the model afterwards.
    cancelOperation();
    if (callbacks_.onExit) callbacks_.onExit(std::nullopt);
}

void RequiredContactModel::close()
{
    // Closing cancels nothing by itself; the destructor does that when the model goes with the
    // screen.
    if (callbacks_.dismiss) callbacks_.dismiss();
}

void RequiredContactModel::returnToInput()
{
    // Repeats the rule of isBackEnabled() for callers other than the button. While an operation
    // runs or the final step is unconfirmed, the code stage stays as it is.
    if (isWorking_ || (session_ && session_->needsCompletionConfirmation())) return;
    setInputCode(QString());
    setStage(Stage::input);
    setCodeFocused(false);
    setInputFocused(true);
}

void RequiredContactModel::cancelOperation()
{
    operation_.drop();
    // The session is cancelled but session_ keeps pointing to it; restart() resets the pointer for
    // an existing account.
    if (session_) session_->cancel();
    setWorking(false);
}

void RequiredContactModel::handleError(const std::exception_ptr& failure)
{
    // The session is asked now, after the failure, because the failed call may be what left the
    // completion unconfirmed.
    const Recovery found = recovery(failure, purpose_.kind, session_ && session_->needsCompletionConfirmation());
    switch (found.reaction) {
    case Reaction::restart: restart(found.message); return;
    case Reaction::backToInput:
        setInputCode(QString());
        // Clearing the identifier keeps resendCode() from using the contact that was just turned
        // down.
        setPendingIdentifier(std::nullopt);
        setStage(Stage::input);
        showError(found.message);
        return;
    case Reaction::completionWithAlert:
        setStage(Stage::completion);
        showError(found.message);
        return;
    case Reaction::completion: setStage(Stage::completion); return;
    case Reaction::stayOnCode:
        errorMessage_ = found.message;
        // runOperation() took the focus away, so it is given back here for another try. The typed
        // code stays in the field.
        setCodeFocused(true);
        setShowErrorAlert(true);
        return;
    case Reaction::alertOnly: showError(found.message); return;
    }
}

void RequiredContactModel::showError(const std::optional<QString>& message)
{
    // The message has no signal, so it must be set before the flag whose signal makes listeners
    // read it.
    errorMessage_ = message;
    setShowErrorAlert(true);
}

void RequiredContactModel::restart(const std::optional<QString>& message)
{
    // Runs first for both purposes, so the old operation is dropped and the working flag cleared
    // before the opener or the first stage takes over.
    cancelOperation();
    if (purpose_.kind == Purpose::Kind::registration) {
        // The opener shows the message; this screen shows nothing itself.
        if (callbacks_.onExit) callbacks_.onExit(message);
        return;
    }
    // An existing account starts over with nothing kept from the old attempt; continueWithWeChat()
    // fetches a new session. The alert comes last, on top of the verifyWeChat stage.
    session_.reset();
    setPendingIdentifier(std::nullopt);
    setInputCode(QString());
    setStage(Stage::verifyWeChat);
    showError(message);
}

}  // namespace Zarn

#include "moc_RequiredContactModel.cpp"
