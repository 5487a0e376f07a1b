#pragma once

#include "LoginEmailInputModel.h"
#include "LoginPhoneInputModel.h"
#include "LoginProvider.h"

#include "ZarnKit/Auth/AuthSignInSteps.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {
class AuthManager;
class NewWeChatRegistrationSession;
}  // namespace ZarnKit

namespace Zarn {

class CountdownTimer;
class VerificationCodeModel;

// The sign-in sheet's state and steps: e-mail or phone, "Send code", the code,
// signed in; a new WeChat registration that still needs a contact shows the
// contact-completion screen instead. One step at a time; every step carries
// an operation id, and a step that was superseded, cancelled or outlived the
// sheet changes nothing. Closes itself on "userLoggedIn", after telling the
// user when that sign-in cannot be remembered. Main thread.
class LoginModalModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Zarn::LoginProvider preferredProvider READ preferredProvider NOTIFY preferredProviderChanged)
    Q_PROPERTY(bool showVerificationCode READ showVerificationCode NOTIFY screenChanged)
    Q_PROPERTY(bool isProceedingFirstStep READ isProceedingFirstStep NOTIFY isProceedingFirstStepChanged)
    Q_PROPERTY(bool isProceedingSecondStep READ isProceedingSecondStep NOTIFY isProceedingSecondStepChanged)
    Q_PROPERTY(bool showErrorAlert READ showErrorAlert WRITE setShowErrorAlert NOTIFY showErrorAlertChanged)
    Q_PROPERTY(bool showCountryAlert READ showCountryAlert WRITE setShowCountryAlert NOTIFY showCountryAlertChanged)
    Q_PROPERTY(bool isInputFocused READ isInputFocused WRITE setInputFocused NOTIFY isInputFocusedChanged)
public:
    struct Options {
        QList<LoginProvider> enabledProviders{LoginProvider::email, LoginProvider::phone};
        QString title = defaultTitle();
        QString subtitle = defaultSubtitle();
        bool autoDismiss = true;

        static QString defaultTitle();
        static QString defaultSubtitle();
    };

    // What the sheet asks of the sign-in manager.
    using FirstStep =
        std::function<QCoro::Task<ZarnKit::AuthFirstStepResult>(ZarnKit::AuthFirstStep, Platform::CancellationToken)>;
    struct SignInSteps {
        FirstStep proceedFirstStep;
        std::function<QCoro::Task<>(ZarnKit::AuthSecondStep, Platform::CancellationToken)> proceedSecondStep;
        std::function<void()> cancelPendingLogin;
        std::function<std::optional<QString>()> lastLoginSummaryText;
        // True when the user is still to be told that the sign-in just made
        // is not remembered after quitting (asked once per sign-in).
        std::function<bool()> takeUnkeptSignIn;
        // The same for a sign-out whose tokens the keychain may still hold
        // (asked once per sheet).
        std::function<bool()> takeUnremovedSignIn;

        static SignInSteps of(ZarnKit::AuthManager& manager);
    };

    enum class Screen { main, code, contactCompletion };
    Q_ENUM(Screen)

    // `dismiss` closes the sheet.
    LoginModalModel(Options options, SignInSteps steps, std::function<void()> dismiss, QObject* parent = nullptr);
    ~LoginModalModel() override;

    const Options& options() const { return options_; }
    const QList<LoginProvider>& providers() const { return providers_; }
    LoginProvider preferredProvider() const { return preferredProvider_; }
    LoginEmailInputModel& emailInput() { return emailInput_; }
    LoginPhoneInputModel& phoneInput() { return phoneInput_; }

    Screen screen() const;
    bool showVerificationCode() const { return showVerificationCode_; }
    bool isProceedingFirstStep() const { return isProceedingFirstStep_; }
    bool isProceedingSecondStep() const { return isProceedingSecondStep_; }
    bool isStepRunning() const { return isProceedingFirstStep_ || isProceedingSecondStep_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    bool showErrorAlert() const { return showErrorAlert_; }
    void setShowErrorAlert(bool shown);
    bool showCountryAlert() const { return showCountryAlert_; }
    void setShowCountryAlert(bool shown);
    bool isInputFocused() const { return isInputFocused_; }
    void setInputFocused(bool focused);
    const std::shared_ptr<ZarnKit::NewWeChatRegistrationSession>& registrationSession() const
    {
        return registrationSession_;
    }
    std::optional<QString> lastLoginSummaryText() const;
    // Said once when the sign-in's tokens could not be stored.
    static QString unkeptSignInMessage();
    // Said once, when a sheet opens, after a sign-out the keychain did not take.
    static QString unremovedSignInMessage();
    // The code screen's model while it is shown.
    VerificationCodeModel* codeModel() const { return codeModel_; }
    // Makes the code screen's countdown; the system's timer when unset.
    void setCountdownFactory(std::function<std::unique_ptr<CountdownTimer>()> factory)
    {
        countdownFactory_ = std::move(factory);
    }

    // The dialling code and the mainland number typed ("+86" alone for an
    // empty field).
    QString composedPhoneNumber() const;
    // Where the code went, as typed: the national number or the address.
    QString codeDestination() const;

    // "Send code".
    void proceedFirstStep(LoginProvider provider);
    // A complete code of the code screen.
    void proceedSecondStep(const QString& code);
    // Drops the running step, the registration and the sign-in attempt.
    void cancelLogin();
    void chooseProvider(LoginProvider provider);
    // The contact-completion screen left, with a message to show or none.
    void exitContactCompletion(const std::optional<QString>& message);
    // The contact-completion screen completed the account.
    void completeContactCompletion();
    // The code screen's back button.
    void backFromCode();
    // The sheet goes: Escape, the close button or a sign-in.
    void dismiss();
    // The sheet is shown: it tells what is still to be told.
    void appeared();
    // The sheet went, however it went.
    void disappeared();

signals:
    void preferredProviderChanged(Zarn::LoginProvider provider);
    void screenChanged();
    void isProceedingFirstStepChanged(bool running);
    void isProceedingSecondStepChanged(bool running);
    void showErrorAlertChanged(bool shown);
    void showCountryAlertChanged(bool shown);
    void isInputFocusedChanged(bool focused);

private:
    QCoro::Task<> runFirstStep(ZarnKit::AuthFirstStep step, QUuid id, Platform::CancellationToken token);
    QCoro::Task<> runSecondStep(ZarnKit::AuthSecondStep step, QUuid id, Platform::CancellationToken token);
    QCoro::Task<> resendCode();
    struct FirstStepOutcome {
        std::optional<ZarnKit::AuthFirstStepResult> result;
        std::exception_ptr failure;
    };
    // Never throws: the failure comes back in the outcome.
    static QCoro::Task<FirstStepOutcome> awaitFirstStep(FirstStep proceed, ZarnKit::AuthFirstStep step,
                                                        Platform::CancellationToken token);
    bool isCurrent(const QUuid& id, const Platform::CancellationToken& token) const;
    void beginStep(QUuid& id, Platform::CancellationToken& token);
    void showFirstStepFailure(const std::exception_ptr& failure);
    void showError(const QString& message);
    void signedIn();
    void setShowVerificationCode(bool shown);
    void setRegistrationSession(std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> session);
    void setProceedingFirstStep(bool running);
    void setProceedingSecondStep(bool running);
    ZarnKit::AuthFirstStep firstStepFor(LoginProvider provider) const;

    const Options options_;
    const SignInSteps steps_;
    std::function<void()> dismiss_;
    QList<LoginProvider> providers_;
    LoginProvider preferredProvider_;
    LoginEmailInputModel emailInput_;
    LoginPhoneInputModel phoneInput_;
    bool showVerificationCode_ = false;
    VerificationCodeModel* codeModel_ = nullptr;
    bool isProceedingFirstStep_ = false;
    bool isProceedingSecondStep_ = false;
    std::optional<QString> errorMessage_;
    bool showErrorAlert_ = false;
    bool showCountryAlert_ = false;
    bool isInputFocused_ = false;
    std::shared_ptr<ZarnKit::NewWeChatRegistrationSession> registrationSession_;
    std::optional<Platform::CancellationToken> loginTask_;
    QUuid loginOperationID_ = QUuid::createUuid();
    std::function<std::unique_ptr<CountdownTimer>()> countdownFactory_;
    QMetaObject::Connection signedInObserver_;
    // The sheet goes when the alert of an unkept sign-in does.
    bool dismissAfterAlert_ = false;
    bool disappeared_ = false;
};

}  // namespace Zarn
