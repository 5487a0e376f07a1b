/*
 * Holds the state of the sign-in sheet: which screen shows, which step runs and which alert is up.
 * A first step sends the phone number or e-mail address and leads to the code screen or to contact
 * completion; a second step sends the code, and its success arrives as the userLoggedIn
 * notification. Each step takes a fresh operation id, and after its await the coroutine changes
 * state only while that id is still current. cancelLogin() replaces the id, which makes a running
 * step outdated.
 */
#include "LoginModalModel.h"

#include "ContactErrorMessages.h"
#include "CountdownTimer.h"
#include "IdentityFailureMessages.h"
#include "SignInFailureSummary.h"
#include "VerificationCodeModel.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/ContactValidators.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"
#include "ZarnKit/Logging.h"

#include "Zarn/Common/ChangedValue.h"

#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

#include <QPointer>

namespace Zarn {

using ZarnKit::AuthFirstStep;
using ZarnKit::AuthFirstStepResult;
using ZarnKit::AuthSecondStep;

QString LoginModalModel::Options::defaultTitle()
{
    //: Title of the sign-in sheet.
    return LoginModalModel::tr("Login");
}

QString LoginModalModel::Options::defaultSubtitle()
{
    //: Subtitle of the sign-in sheet.
    return LoginModalModel::tr("New user will be registered automatically");
}

// The closures hold the manager by reference, so it must outlive the returned steps and their
// copies.
LoginModalModel::SignInSteps LoginModalModel::SignInSteps::of(ZarnKit::AuthManager& manager)
{
    return {
        .proceedFirstStep = [&manager](AuthFirstStep step, Platform::CancellationToken token) {
            return manager.proceedFirstStep(std::move(step), std::move(token));
        },
        .proceedSecondStep = [&manager](AuthSecondStep step, Platform::CancellationToken token) {
            return manager.proceedSecondStep(std::move(step), std::move(token));
        },
        .cancelPendingLogin = [&manager] { manager.cancelPendingLogin(); },
        .lastLoginSummaryText = [&manager] { return manager.lastLoginSummaryText(); },
        .takeUnkeptSignIn = [&manager] { return manager.takeUnkeptSignIn(); },
        .takeUnremovedSignIn = [&manager] { return manager.takeUnremovedSignIn(); },
    };
}

// Both provider members read options_, so options_ must be declared before them in the class. With
// no provider enabled, e-mail is the preferred one.
LoginModalModel::LoginModalModel(Options options, SignInSteps steps, std::function<void()> close, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      steps_(std::move(steps)),
      dismiss_(std::move(close)),
      providers_(options_.enabledProviders),
      preferredProvider_(options_.enabledProviders.isEmpty() ? LoginProvider::email
                                                             : options_.enabledProviders.first())
{
    connect(&phoneInput_, &LoginPhoneInputModel::countrySelectRequested, this, [this] { setShowCountryAlert(true); });
    // Queued: the sign-in that posted has finished before the sheet goes.
    signedInObserver_ = Platform::NotificationCenter::defaultCenter().addObserver(
        ZarnKit::AuthNotifications::userLoggedIn(), this,
        [this](const Platform::Notification&) { signedIn(); },
        Qt::QueuedConnection);
}

// Disconnects the observer first, so that no sign-in notification reaches the model while it
// cancels and goes away.
LoginModalModel::~LoginModalModel()
{
    QObject::disconnect(signedInObserver_);
    disappeared();
}

// The registration session outranks the code screen: after a resend that asks for a contact,
// showVerificationCode_ is still true, yet contact completion has to show.
LoginModalModel::Screen LoginModalModel::screen() const
{
    if (registrationSession_) return Screen::contactCompletion;
    if (showVerificationCode_) return Screen::code;
    return Screen::main;
}

std::optional<QString> LoginModalModel::lastLoginSummaryText() const
{
    return steps_.lastLoginSummaryText ? steps_.lastLoginSummaryText() : std::nullopt;
}

// Phone text that cannot be normalised adds nothing, which leaves the dial code alone.
QString LoginModalModel::composedPhoneNumber() const
{
    return phoneInput_.selectedCountry().dialCode +
           ZarnKit::normalizedMainlandChinaPhoneInput(phoneInput_.phoneNumber()).value_or(QString());
}

// Gives the phone text as typed, without the dial code that composedPhoneNumber() puts in front.
QString LoginModalModel::codeDestination() const
{
    return preferredProvider_ == LoginProvider::phone ? phoneInput_.phoneNumber() : emailInput_.email();
}

AuthFirstStep LoginModalModel::firstStepFor(LoginProvider provider) const
{
    return provider == LoginProvider::phone ? AuthFirstStep::phone(composedPhoneNumber())
                                            : AuthFirstStep::email(emailInput_.email());
}

// The id changes when another step or cancelLogin() takes over; the token check covers a
// cancellation that leaves the id in place.
bool LoginModalModel::isCurrent(const QUuid& id, const Platform::CancellationToken& token) const
{
    return loginOperationID_ == id && !token.isCancelled();
}

// Hands the new id to the caller and stores it as the current one, so the coroutine can later
// compare the two. The token is kept in loginTask_, through which cancelLogin() reaches the
// running step.
void LoginModalModel::beginStep(QUuid& id, Platform::CancellationToken& token)
{
    id = QUuid::createUuid();
    loginOperationID_ = id;
    // A task stored before is superseded by the id, not cancelled.
    loginTask_ = token;
}

// ---- First step

void LoginModalModel::proceedFirstStep(LoginProvider provider)
{
    if (isStepRunning()) return;
    // Set before the coroutine starts, so a second click is already turned away by the check
    // above.
    setProceedingFirstStep(true);
    setInputFocused(false);
    // This step uses the provider it is given, whereas the code screen, the resend and the second
    // step go by preferredProvider_, so callers need the two to match.
    const AuthFirstStep step = firstStepFor(provider);
    QUuid id;
    Platform::CancellationToken token;
    beginStep(id, token);
    runFirstStep(step, id, token);
}

// The arguments are taken by value because the coroutine can live on after proceedFirstStep() has
// returned and its locals are gone.
QCoro::Task<> LoginModalModel::runFirstStep(AuthFirstStep step, QUuid id, Platform::CancellationToken token)
{
    // The model can be deleted during the await. The pointer then reads null, and no member may be
    // touched.
    const QPointer<LoginModalModel> self(this);
    const FirstStepOutcome outcome = co_await awaitFirstStep(steps_.proceedFirstStep, step, token);
    const std::optional<AuthFirstStepResult>& result = outcome.result;
    const std::exception_ptr& failure = outcome.failure;
    const bool current = self && isCurrent(id, token);
    // Stands before the return for a deleted model because it needs only the local outcome, so the
    // registration is cancelled in that case too.
    if (result && !current) {
        // No registration stays open at the service for a step nobody waits for.
        if (result->kind == AuthFirstStepResult::Kind::contactRequired && result->registration)
            result->registration->cancel();
    }
    if (!self) co_return;
    if (current && result) {
        switch (result->kind) {
        case AuthFirstStepResult::Kind::awaitingVerificationCode: setShowVerificationCode(true); break;
        case AuthFirstStepResult::Kind::completed: break;
        case AuthFirstStepResult::Kind::contactRequired: setRegistrationSession(result->registration); break;
        }
    } else if (current && failure && !ZarnKit::isCancellation(failure)) {
        showFirstStepFailure(failure);
    }
    // Compares the id alone, not the token: a step that was cancelled but still owns the state
    // must clear its flag, or later steps would stay blocked. A superseded step leaves the flag to
    // its successor.
    if (loginOperationID_ == id) {
        setProceedingFirstStep(false);
        loginTask_.reset();
    }
}

// Turns a throw into a value, so the callers handle result and failure in one place after the
// await; exactly one of the two is set. The callable is a by-value parameter and so stays alive in
// this coroutine's frame even if the model is deleted meanwhile.
QCoro::Task<LoginModalModel::FirstStepOutcome> LoginModalModel::awaitFirstStep(FirstStep proceed, AuthFirstStep step,
                                                                               Platform::CancellationToken token)
{
    FirstStepOutcome outcome;
    try {
        // The call itself is inside the try as well, so a throw before any task exists is also
        // recorded as a failure.
        QCoro::Task<AuthFirstStepResult> running = proceed(std::move(step), std::move(token));
        outcome.result = co_await std::move(running);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void LoginModalModel::showFirstStepFailure(const std::exception_ptr& failure)
{
    // The kind, status and code only: an answer's text can echo the address
    // or number, and the log goes out with diagnostics reports.
    ZarnKit::clogAt(ZarnKit::LogLevel::error,
                    [&] { return QStringLiteral("Failed to process first step: ") + signInFailureSummary(failure); },
                    QStringLiteral(__FILE__), QStringLiteral("proceedFirstStep(provider:)"), __LINE__);
    QString message;
    try {
        // Rethrowing is the way to find the type behind the pointer: a registration error has its
        // own message overload, and everything else goes to the general one.
        std::rethrow_exception(failure);
    } catch (const ZarnKit::NewWeChatRegistrationError& error) {
        message = userFacingMessage(error);
    } catch (...) {
        message = userFacingMessage(failure);
    }
    showError(message);
}

// The code screen's resend: the first step again for the same identifier.
// Every first step ends the attempt before it, so a failure leaves nothing to
// verify: the sheet goes back to its first screen, the fields as typed.
QCoro::Task<> LoginModalModel::resendCode()
{
    // The caller awaits this task, so a refused resend has to throw; a plain return would read as
    // a code that was sent.
    if (isStepRunning()) throw Platform::CancelledError();
    const QPointer<LoginModalModel> self(this);
    setProceedingFirstStep(true);
    const AuthFirstStep step = firstStepFor(preferredProvider_);
    QUuid id;
    Platform::CancellationToken token;
    beginStep(id, token);
    const FirstStepOutcome outcome = co_await awaitFirstStep(steps_.proceedFirstStep, step, token);
    const std::optional<AuthFirstStepResult>& result = outcome.result;
    const std::exception_ptr& failure = outcome.failure;
    const bool current = self && isCurrent(id, token);
    if (!current) {
        if (result && result->kind == AuthFirstStepResult::Kind::contactRequired && result->registration)
            result->registration->cancel();
        // Reached with the id unchanged when only the token was cancelled. After cancelLogin() or
        // a newer step the id differs, and the flag is no longer this step's to clear.
        if (self && loginOperationID_ == id) {
            setProceedingFirstStep(false);
            loginTask_.reset();
        }
        throw Platform::CancelledError();
    }
    setProceedingFirstStep(false);
    loginTask_.reset();
    if (failure) {
        // A cancellation passes through and leaves the code screen up; any other failure closes
        // the screen and shows the alert.
        if (ZarnKit::isCancellation(failure)) std::rethrow_exception(failure);
        setShowVerificationCode(false);
        showFirstStepFailure(failure);
        // The code screen goes away; it shows nothing of its own.
        throw Platform::CancelledError();
    }
    // The result is set here, since a failure has already left above. A new wait for a code needs
    // no change because the code screen is already showing.
    if (result->kind == AuthFirstStepResult::Kind::contactRequired) setRegistrationSession(result->registration);
}

// ---- Second step

void LoginModalModel::proceedSecondStep(const QString& code)
{
    if (isStepRunning()) return;
    setProceedingSecondStep(true);
    // Reads the identifier from the input models again, so they must still hold what the first
    // step sent.
    const AuthSecondStep step = preferredProvider_ == LoginProvider::phone
                                    ? AuthSecondStep::phone(composedPhoneNumber(), code)
                                    : AuthSecondStep::email(emailInput_.email(), code);
    QUuid id;
    Platform::CancellationToken token;
    beginStep(id, token);
    runSecondStep(step, id, token);
}

QCoro::Task<> LoginModalModel::runSecondStep(AuthSecondStep step, QUuid id, Platform::CancellationToken token)
{
    const QPointer<LoginModalModel> self(this);
    // A copy in the coroutine's frame keeps the callable alive if the model is deleted during the
    // await.
    const auto proceed = steps_.proceedSecondStep;
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = proceed(step, token);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Success: "userLoggedIn" closes the sheet.
    if (failure && !ZarnKit::isCancellation(failure) && isCurrent(id, token))
        showError(userFacingMessage(failure));
    // After cancelLogin() the id differs and the flag is already cleared, so an outdated step does
    // nothing here.
    if (loginOperationID_ == id) {
        setProceedingSecondStep(false);
        loginTask_.reset();
    }
}

// ---- The rest

void LoginModalModel::cancelLogin()
{
    // The new id comes before cancel(), so a step that resumes at once already finds itself
    // outdated and shows no error.
    loginOperationID_ = QUuid::createUuid();
    if (loginTask_) loginTask_->cancel();
    loginTask_.reset();
    if (registrationSession_) {
        // Cancelled before it is dropped, because setRegistrationSession(nullptr) gives up the
        // model's hold on the session.
        registrationSession_->cancel();
        setRegistrationSession(nullptr);
    }
    if (steps_.cancelPendingLogin) steps_.cancelPendingLogin();
    // The outdated step will not clear these flags any more, so it is done here; otherwise no new
    // step could start.
    setProceedingFirstStep(false);
    setProceedingSecondStep(false);
}

void LoginModalModel::chooseProvider(LoginProvider provider)
{
    if (isStepRunning()) return;
    // Choosing the provider already selected still takes the focus off the input, but emits no
    // change.
    setInputFocused(false);
    if (provider == preferredProvider_) return;
    preferredProvider_ = provider;
    emit preferredProviderChanged(preferredProvider_);
}

void LoginModalModel::exitContactCompletion(const std::optional<QString>& message)
{
    // Drops the session first and hides the code screen next, so the sheet is back on its main
    // screen before an alert appears.
    cancelLogin();
    setShowVerificationCode(false);
    if (message) showError(*message);
}

// Lets go of the session without cancelling it, unlike exitContactCompletion(), since the
// registration has been completed.
void LoginModalModel::completeContactCompletion() { setRegistrationSession(nullptr); }

void LoginModalModel::backFromCode()
{
    if (isStepRunning()) return;
    setInputFocused(false);
    setShowVerificationCode(false);
}

void LoginModalModel::dismiss()
{
    if (dismiss_) dismiss_();
}

void LoginModalModel::disappeared()
{
    // Lets the cancelling run once, although the destructor calls this again after the sheet may
    // have done so.
    if (disappeared_) return;
    disappeared_ = true;
    cancelLogin();
}

QString LoginModalModel::unkeptSignInMessage()
{
    return tr("Zarn can't save your sign-in, so you will need to sign in again after quitting.");
}

QString LoginModalModel::unremovedSignInMessage()
{
    return tr("Zarn can't remove your sign-in from the keychain, so you may be signed in again after quitting.");
}

void LoginModalModel::appeared()
{
    if (steps_.takeUnremovedSignIn && steps_.takeUnremovedSignIn()) showError(unremovedSignInMessage());
}

void LoginModalModel::signedIn()
{
    if (steps_.takeUnkeptSignIn && steps_.takeUnkeptSignIn()) {
        // The sheet stays open so that the alert can be read; setShowErrorAlert(false) later
        // carries out the dismissal noted here.
        dismissAfterAlert_ = options_.autoDismiss;
        showError(unkeptSignInMessage());
        return;
    }
    if (options_.autoDismiss) dismiss();
}

void LoginModalModel::showError(const QString& message)
{
    // The text must be in place before the flag, whose change signal tells listeners that there is
    // a message to read.
    errorMessage_ = message;
    setShowErrorAlert(true);
}

// ---- Setters

void LoginModalModel::setShowVerificationCode(bool shown)
{
    // A repeated true keeps the existing code model, and with it the countdown it was given.
    if (shown == showVerificationCode_) return;
    showVerificationCode_ = shown;
    if (codeModel_) {
        // Its own resend may be what is running now.
        codeModel_->deleteLater();
        // Cleared at once, so that nobody is handed a model that only waits for its deletion.
        codeModel_ = nullptr;
    }
    if (shown) {
        VerificationCodeModel::Actions actions;
        actions.onBack = [this] { backFromCode(); };
        actions.onSubmit = [this](const QString& code) { proceedSecondStep(code); };
        actions.resend = [this] { return resendCode(); };
        // Each showing builds a new model, so the destination is the one in the field now and the
        // countdown is not carried over from an earlier showing.
        codeModel_ = new VerificationCodeModel(codeDestination(), std::move(actions),
                                               countdownFactory_ ? countdownFactory_() : CountdownTimer::system(), this);
        connect(this, &LoginModalModel::isProceedingSecondStepChanged, codeModel_, &VerificationCodeModel::setSubmitting);
    }
    emit screenChanged();
}

void LoginModalModel::setRegistrationSession(std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> session)
{
    if (session == registrationSession_) return;
    registrationSession_ = std::move(session);
    emit screenChanged();
}

void LoginModalModel::setProceedingFirstStep(bool running)
{
    assignChanged(isProceedingFirstStep_, running, [this] { emit isProceedingFirstStepChanged(isProceedingFirstStep_); });
}

void LoginModalModel::setProceedingSecondStep(bool running)
{
    assignChanged(isProceedingSecondStep_, running,
                  [this] { emit isProceedingSecondStepChanged(isProceedingSecondStep_); });
}

void LoginModalModel::setShowErrorAlert(bool shown)
{
    assignChanged(showErrorAlert_, shown, [this] { emit showErrorAlertChanged(showErrorAlert_); });
    // The exchange clears the note before dismissing, so the sheet closes once and a later,
    // unrelated error alert does not close it.
    if (!shown && std::exchange(dismissAfterAlert_, false)) dismiss();
}

void LoginModalModel::setShowCountryAlert(bool shown)
{
    assignChanged(showCountryAlert_, shown, [this] { emit showCountryAlertChanged(showCountryAlert_); });
}

void LoginModalModel::setInputFocused(bool focused)
{
    assignChanged(isInputFocused_, focused, [this] { emit isInputFocusedChanged(isInputFocused_); });
}

}  // namespace Zarn

#include "moc_LoginModalModel.cpp"
