#pragma once

#include "ContactEditorRequest.h"

#include "Zarn/Login/Country.h"
#include "Zarn/Login/RequiredContactSession.h"
#include "Zarn/Login/ScreenOperation.h"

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

namespace ZarnKit {
class AuthManager;
class ExistingAccountContactError;
class LogtoAPIError;
}  // namespace ZarnKit

namespace Zarn {

// The contact editor's state and actions: prove who the user is with a code
// sent to one of the account's contacts (skipped while the sign-in manager
// holds a step-up record with more than 15 s left), then set the new e-mail
// address or telephone number with a code sent to it, or remove the contact.
// One operation at a time; a result that arrives after a newer operation
// started, after `disappear()` or after the model has gone changes nothing.
// Main thread only; every notification means a real change.
//
// The WeChat first-contact mode (an account with no contact at all, opened
// with `canCompleteWeChatContact`) sends and confirms the new contact's code
// through a contact session instead; nothing in the program makes one yet, so
// that mode runs only once `setContactSession()` was given one.
class EditIdentifierModel : public QObject {
    Q_OBJECT
public:
    enum class Stage { identityPicker, identityCode, input, newCode, completion };
    Q_ENUM(Stage)
    // The text field with keyboard focus.
    enum class Field { identityCode, input, newCode };
    Q_ENUM(Field)

    using Clock = std::function<Platform::Timestamp()>;
    static constexpr int kResendDelaySeconds = 60;
    // Codes shorter than this keep their button disabled.
    static constexpr int kMinimumCodeLength = 4;

    // `dismiss` closes the editor; `clock` (the system's by default) judges
    // the resend wait.
    EditIdentifierModel(ZarnKit::AuthManager& auth, ContactEditorRequest request, std::function<void()> dismiss,
                        Clock clock = {}, QObject* parent = nullptr);
    ~EditIdentifierModel() override;

    // ---- Inputs
    EditIdentifierType type() const { return request_.type; }
    const std::optional<QString>& currentValue() const { return request_.currentValue; }
    const QList<ZarnKit::AccountIdentifier>& verificationOptions() const { return request_.verificationOptions; }
    IdentifierRemoval removal() const { return request_.removal; }
    QString title() const { return contactEditorTitle(request_); }

    // ---- Derived
    bool isWeChatContactCompletion() const;
    // The validated new value the input stage would send a code to.
    std::optional<ZarnKit::AccountIdentifier> newIdentifier() const;
    // Whole seconds until a resend is allowed (0 once it is).
    int resendSecondsRemaining() const;

    // ---- State
    Stage stage() const { return stage_; }
    std::optional<Field> focusedField() const { return focusedField_; }
    void setFocusedField(std::optional<Field> field);
    bool isWorking() const { return isWorking_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<ZarnKit::AccountIdentifier>& identitySelected() const { return identitySelected_; }
    void setIdentitySelected(std::optional<ZarnKit::AccountIdentifier> identifier);
    const std::optional<QString>& identityRecordId() const { return identityRecordId_; }
    const std::optional<Platform::Timestamp>& identityExpiresAt() const { return identityExpiresAt_; }
    const QString& identityCode() const { return identityCode_; }
    void setIdentityCode(const QString& code);
    const QString& input() const { return input_; }
    void setInput(const QString& input);
    const Country& selectedCountry() const { return selectedCountry_; }
    const std::optional<ZarnKit::AccountIdentifier>& pendingNewIdentifier() const { return pendingNewIdentifier_; }
    const std::optional<QString>& newRecordId() const { return newRecordId_; }
    const QString& newCode() const { return newCode_; }
    void setNewCode(const QString& code);
    Platform::Timestamp resendAvailableAt() const { return resendAvailableAt_; }
    bool conflictAlert() const { return conflictAlert_; }
    void setConflictAlert(bool shown);
    bool showCountryAlert() const { return showCountryAlert_; }
    void setShowCountryAlert(bool shown);
    bool showRemoveConfirm() const { return showRemoveConfirm_; }
    void setShowRemoveConfirm(bool shown);
    const std::shared_ptr<RequiredContactSession>& contactSession() const { return contactSession_; }
    void setContactSession(std::shared_ptr<RequiredContactSession> session);

    // ---- What the controls may do now
    bool canSendIdentityCode() const;
    bool canConfirmIdentityCode() const;
    bool canSendNewCode() const;
    bool canConfirmNewCode() const;
    bool canResend() const;
    // The removal button is shown: a current value that the policy lets go.
    bool offersRemoval() const;

    // ---- Actions
    void appear();
    void disappear();
    void sendIdentityCode();
    void confirmIdentityCode();
    // The input stage's "Send Code": a code to `newIdentifier()`, when valid.
    void sendCode();
    // A code to `identifier`; from the newCode stage only once the wait is over.
    void sendNewCode(const ZarnKit::AccountIdentifier& identifier);
    // The newCode stage's resend: a code to the pending value again.
    void resend();
    void confirmNewCode();
    void requestRemoval();
    void removeIdentifier();
    void returnToInput();
    void showCountryCodeNotice();
    // The WeChat first-contact section's button: nothing starts a session here.
    void continueWithWeChat();
    void resetContactSession();
    // What a failed current operation leaves on the screen.
    void handleError(const std::exception_ptr& failure);
    // The text shown for a failure.
    static QString errorMessageFor(const std::exception_ptr& failure);

signals:
    void stageChanged();
    void focusedFieldChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    void identityCodeChanged();
    void inputChanged();
    void newCodeChanged();
    void conflictAlertChanged();
    void showCountryAlertChanged();
    void showRemoveConfirmChanged();
    // The selected identity, the records, the pending value or the resend time.
    void controlsChanged();

private:
    using Body = std::function<QCoro::Task<>(QUuid id, Platform::CancellationToken token)>;

    void runOperation(Body body);
    bool isCurrent(const QUuid& id, const Platform::CancellationToken& token) const;
    QCoro::Task<> sendIdentityCodeBody(ZarnKit::AccountIdentifier identifier, QUuid id,
                                       Platform::CancellationToken token);
    QCoro::Task<> confirmIdentityCodeBody(ZarnKit::AccountIdentifier identifier, QString recordId, QString code,
                                          QUuid id, Platform::CancellationToken token);
    QCoro::Task<> sendNewCodeBody(ZarnKit::AccountIdentifier identifier, QUuid id, Platform::CancellationToken token);
    QCoro::Task<> confirmNewCodeBody(ZarnKit::AccountIdentifier identifier, QString newRecordId,
                                     QString identityRecordId, QString code, QUuid id,
                                     Platform::CancellationToken token);
    QCoro::Task<> confirmContactSessionBody(QString code, QUuid id, Platform::CancellationToken token);
    QCoro::Task<> removeBody(QString identityRecordId, QUuid id, Platform::CancellationToken token);
    void succeed();
    void handleContactSessionError(const ZarnKit::ExistingAccountContactError& error);
    void handleServiceError(const ZarnKit::LogtoAPIError& error, const std::exception_ptr& failure);
    QString verifyAgainMessage() const;

    void setStage(Stage stage);
    void setWorking(bool working);
    void setErrorMessage(std::optional<QString> message);
    void enterStage(Stage stage, std::optional<Field> focus);
    Platform::Timestamp now() const;

    ZarnKit::AuthManager& auth_;
    const ContactEditorRequest request_;
    const std::function<void()> dismiss_;
    const Clock clock_;

    std::optional<ZarnKit::AccountIdentifier> identitySelected_;
    std::optional<QString> identityRecordId_;
    std::optional<Platform::Timestamp> identityExpiresAt_;
    QString identityCode_;
    QString input_;
    const Country selectedCountry_ = Country::defaultCountry();
    bool showCountryAlert_ = false;
    std::optional<ZarnKit::AccountIdentifier> pendingNewIdentifier_;
    std::optional<QString> newRecordId_;
    QString newCode_;
    Platform::Timestamp resendAvailableAt_ = Platform::Timestamp::min();
    Stage stage_ = Stage::identityPicker;
    bool isWorking_ = false;
    std::optional<QString> errorMessage_;
    bool conflictAlert_ = false;
    bool showRemoveConfirm_ = false;
    std::shared_ptr<RequiredContactSession> contactSession_;
    ScreenOperation operation_;
    std::optional<Field> focusedField_;
};

}  // namespace Zarn
