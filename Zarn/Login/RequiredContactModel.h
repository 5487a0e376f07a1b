#pragma once

#include "LoginEmailInputModel.h"
#include "LoginPhoneInputModel.h"
#include "RequiredContactSession.h"
#include "ScreenOperation.h"

#include "ZarnKit/Auth/AccountIdentifier.h"

#include "Platform/Cancellation.h"
#include "Platform/Timestamp.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Zarn {

// The screen on which a WeChat-only account gains a verified e-mail address or
// telephone number: verify WeChat (an existing account), type the contact,
// type the code, and after an interrupted final step try again. One operation
// at a time; an operation's late result, failure and clean-up are dropped
// once a newer one started, it was cancelled or the model has gone. Main
// thread.
class RequiredContactModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(ContactMethod method READ method WRITE setMethod NOTIFY methodChanged)
    Q_PROPERTY(QString inputCode READ inputCode WRITE setInputCode NOTIFY inputCodeChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool showErrorAlert READ showErrorAlert WRITE setShowErrorAlert NOTIFY showErrorAlertChanged)
    Q_PROPERTY(bool showCountryAlert READ showCountryAlert WRITE setShowCountryAlert NOTIFY showCountryAlertChanged)
    Q_PROPERTY(bool isInputFocused READ isInputFocused WRITE setInputFocused NOTIFY isInputFocusedChanged)
    Q_PROPERTY(bool isCodeFocused READ isCodeFocused WRITE setCodeFocused NOTIFY isCodeFocusedChanged)
public:
    enum class Stage { verifyWeChat, input, code, completion };
    Q_ENUM(Stage)
    enum class ContactMethod { email, phone };
    Q_ENUM(ContactMethod)

    using StartSession = std::function<QCoro::Task<std::shared_ptr<RequiredContactSession>>(Platform::CancellationToken)>;

    // Which flow runs: completing an existing account, which first verifies
    // WeChat through `startSession`, or a new registration, whose session is
    // handed in ready.
    struct Purpose {
        enum class Kind { existingAccount, registration };
        Kind kind = Kind::registration;
        StartSession startSession;

        static Purpose registration() { return {}; }
        static Purpose existingAccount(StartSession startSession)
        {
            return {Kind::existingAccount, std::move(startSession)};
        }
    };

    struct Callbacks {
        // Leave the flow; a message for the opener to show.
        std::function<void(std::optional<QString> message)> onExit;
        // The account is complete.
        std::function<void()> onComplete;
        // Closes the presentation that holds the screen.
        std::function<void()> dismiss;
    };

    // How a failed operation is met.
    enum class Reaction { restart, backToInput, completion, completionWithAlert, stayOnCode, alertOnly };
    struct Recovery {
        std::optional<QString> message;
        Reaction reaction = Reaction::alertOnly;
    };
    // The reaction to an operation's failure, by the first row that applies.
    static Recovery recovery(const std::exception_ptr& failure, Purpose::Kind purpose,
                             bool sessionNeedsCompletionConfirmation);

    using Clock = std::function<Platform::Timestamp()>;
    static constexpr int kResendDelaySeconds = 60;

    RequiredContactModel(Purpose purpose, std::shared_ptr<RequiredContactSession> session, Callbacks callbacks,
                         Clock clock = {}, QObject* parent = nullptr);
    ~RequiredContactModel() override;

    Purpose::Kind purpose() const { return purpose_.kind; }
    const std::shared_ptr<RequiredContactSession>& session() const { return session_; }
    Stage stage() const { return stage_; }
    ContactMethod method() const { return method_; }
    void setMethod(ContactMethod method);
    LoginEmailInputModel& emailInput() { return emailInput_; }
    LoginPhoneInputModel& phoneInput() { return phoneInput_; }
    const std::optional<ZarnKit::AccountIdentifier>& pendingIdentifier() const { return pendingIdentifier_; }
    QString inputCode() const { return inputCode_; }
    void setInputCode(const QString& code);
    Platform::Timestamp resendAvailableAt() const { return resendAvailableAt_; }
    bool isWorking() const { return isWorking_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    bool showErrorAlert() const { return showErrorAlert_; }
    void setShowErrorAlert(bool shown);
    bool showCountryAlert() const { return showCountryAlert_; }
    void setShowCountryAlert(bool shown);
    bool isInputFocused() const { return isInputFocused_; }
    void setInputFocused(bool focused);
    bool isCodeFocused() const { return isCodeFocused_; }
    void setCodeFocused(bool focused);

    // The contact "Send code" would use: a valid mainland number after the
    // dialling code, or the valid trimmed e-mail address; else none.
    std::optional<ZarnKit::AccountIdentifier> candidateIdentifier() const;
    // The typed code's first six numeric characters, and whether that is six.
    QString cleanedCode() const;
    bool canConfirm() const;
    // Whole seconds until a resend is allowed at `now` (0 once it is).
    int resendSecondsRemaining() const;

    // Texts that depend on the purpose.
    QString title() const;
    QString subtitle() const;
    QString backButtonLabel() const;
    QString retryMessage() const;
    QString sentMessage() const;
    bool isBackEnabled() const;

    // The controls.
    void continueWithWeChat();
    void sendCode();
    void resendCode();
    void confirmCode();
    void back();
    void close();
    void returnToInput();
    // Drops the running operation and closes the session (kept as a
    // reference). Runs when the screen goes away.
    void cancelOperation();

signals:
    void stageChanged(Zarn::RequiredContactModel::Stage stage);
    void methodChanged(Zarn::RequiredContactModel::ContactMethod method);
    void inputCodeChanged(const QString& code);
    void isWorkingChanged(bool working);
    void showErrorAlertChanged(bool shown);
    void showCountryAlertChanged(bool shown);
    void isInputFocusedChanged(bool focused);
    void isCodeFocusedChanged(bool focused);
    // Something the controls' enabled state depends on may have changed.
    void controlsChanged();

private:
    using Body = std::function<QCoro::Task<>(QUuid id, Platform::CancellationToken token)>;

    void runOperation(Body body);
    QCoro::Task<> startSessionBody(QUuid id, Platform::CancellationToken token);
    using SessionCall = std::function<QCoro::Task<>(RequiredContactSession& session, Platform::CancellationToken)>;
    // An operation that calls the session and, when still current, succeeds.
    void runSessionOperation(SessionCall call, std::function<void()> onSuccess);
    QCoro::Task<> sessionBody(SessionCall call, std::function<void()> onSuccess, QUuid id,
                              Platform::CancellationToken token);
    void codeSent(const ZarnKit::AccountIdentifier& identifier);
    bool isCurrent(const QUuid& id, const Platform::CancellationToken& token) const;
    void sendCodeTo(const std::optional<ZarnKit::AccountIdentifier>& identifier);
    void handleError(const std::exception_ptr& failure);
    void restart(const std::optional<QString>& message);
    void showError(const std::optional<QString>& message);

    void setStage(Stage stage);
    void setWorking(bool working);
    void setPendingIdentifier(std::optional<ZarnKit::AccountIdentifier> identifier);
    Platform::Timestamp now() const;

    const Purpose purpose_;
    Callbacks callbacks_;
    Clock clock_;
    std::shared_ptr<RequiredContactSession> session_;
    ContactMethod method_ = ContactMethod::email;
    LoginEmailInputModel emailInput_;
    LoginPhoneInputModel phoneInput_;
    Stage stage_;
    std::optional<ZarnKit::AccountIdentifier> pendingIdentifier_;
    QString inputCode_;
    Platform::Timestamp resendAvailableAt_ = Platform::Timestamp::min();
    bool isWorking_ = false;
    ScreenOperation operation_;
    std::optional<QString> errorMessage_;
    bool showErrorAlert_ = false;
    bool showCountryAlert_ = false;
    bool isInputFocused_ = false;
    bool isCodeFocused_ = false;
};

}  // namespace Zarn
