#pragma once

#include "AccountIdentifier.h"

#include "Logto/LogtoIdentifier.h"
#include "Logto/NewWeChatRegistrationExperience.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// Completes the registration of a WeChat identity that has no account yet,
// inside the sign-in interaction that holds the verified WeChat proof and is
// already in its register event: a code is sent to a new e-mail address or
// telephone number and verified, the contact is staged in the profile, the new
// user is identified with the WeChat verification, and the submit redirect is
// handed to the sign-in completion.
//
// Main thread only. Operations are exclusive; after every suspension they
// re-check that the session is open, its token not cancelled and its sign-in
// attempt still current. Made through create(): a running operation keeps
// the session.
class NewWeChatRegistrationSession : public std::enable_shared_from_this<NewWeChatRegistrationSession> {
public:
    using IsCurrent = std::function<bool()>;
    using OnSubmitRedirect = std::function<QCoro::Task<>(QString redirectTo)>;
    using OnCancel = std::function<void()>;

    // `api` must outlive the session.
    static std::shared_ptr<NewWeChatRegistrationSession> create(QString wechatVerificationId,
                                                                NewWeChatRegistrationExperience& api,
                                                                IsCurrent isCurrent, OnSubmitRedirect onSubmitRedirect,
                                                                OnCancel onCancel);

    const QString& wechatVerificationId() const { return wechatVerificationId_; }
    bool isClosed() const { return closed_; }
    // The account creation was started; the next confirm only finishes it.
    bool needsCompletionConfirmation() const { return creationStarted_; }

    QCoro::Task<> requestVerificationCode(AccountIdentifier identifier, Platform::CancellationToken token = {});
    QCoro::Task<> confirmVerificationCode(QString code, Platform::CancellationToken token = {});
    // Ends the session; `onCancel` is told the first time only.
    void cancel() { close(); }

private:
    struct ContactVerification {
        LogtoIdentifier identifier;
        QString verificationId;
        bool verified = false;
        bool profileSaved = false;
    };

    NewWeChatRegistrationSession(QString wechatVerificationId, NewWeChatRegistrationExperience& api,
                                 IsCurrent isCurrent, OnSubmitRedirect onSubmitRedirect, OnCancel onCancel);

    QCoro::Task<> guarded(Platform::CancellationToken token, std::function<QCoro::Task<>()> body);
    QCoro::Task<> requestBody(AccountIdentifier identifier, Platform::CancellationToken token);
    QCoro::Task<> confirmBody(QString code, Platform::CancellationToken token);
    // The id of the user the interaction created.
    QCoro::Task<QString> createUser(QString code, Platform::CancellationToken token);
    QCoro::Task<LogtoExperienceInteractionResponse> currentInteraction(Platform::CancellationToken token);
    QCoro::Task<> expectRegisterInteraction(std::optional<QString> userId, Platform::CancellationToken token);
    QCoro::Task<std::optional<QString>> readRegisteredUserId(Platform::CancellationToken token);
    void liveCheck(const Platform::CancellationToken& token) const;
    void close();

    const QString wechatVerificationId_;
    NewWeChatRegistrationExperience& api_;
    const IsCurrent isCurrent_;
    const OnSubmitRedirect onSubmitRedirect_;
    const OnCancel onCancel_;
    std::optional<ContactVerification> pendingContact_;
    bool profileMayBeStaged_ = false;
    bool creationStarted_ = false;
    std::optional<QString> registeredUserId_;
    bool requiresFreshWeChatProof_ = false;
    bool operationInProgress_ = false;
    bool closed_ = false;
};

}  // namespace ZarnKit
