#pragma once

#include "AccountIdentifier.h"

#include "Logto/ExistingAccountContactExperience.h"
#include "Logto/LogtoIdentifier.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// Adds a verified e-mail address or telephone number to the signed-in account
// (typically one known only by WeChat) inside a sign-in interaction that is
// identified as that user: a code is sent, verified, the contact saved to the
// interaction's profile, the interaction submitted, and the contact handed to
// `onComplete`. Every stage is recorded, so a retry resumes where the last
// attempt failed; a submit whose outcome is unclear counts as done.
//
// Main thread only. Operations are exclusive; after every suspension they
// re-check that the session is open, its token not cancelled and the same user
// signed in. Made through create(): a running operation keeps the session.
class ExistingAccountContactSession : public std::enable_shared_from_this<ExistingAccountContactSession> {
public:
    using CurrentUserId = std::function<std::optional<QString>()>;
    using OnComplete = std::function<QCoro::Task<>(AccountIdentifier)>;
    using OnCancel = std::function<void()>;

    // `api` must outlive the session.
    static std::shared_ptr<ExistingAccountContactSession> create(QString userId, ExistingAccountContactExperience& api,
                                                                 CurrentUserId currentUserId, OnComplete onComplete,
                                                                 OnCancel onCancel);

    const QString& userId() const { return userId_; }

    // The owner sets this once the current interaction is identified as
    // `userId`; no code can be requested before.
    bool isIdentified() const { return identified_; }
    void setIdentified(bool identified) { identified_ = identified; }

    bool isClosed() const { return closed_; }
    // A contact was submitted and only its completion is left.
    bool needsCompletionConfirmation() const { return completionIdentifier_.has_value(); }

    QCoro::Task<> requestVerificationCode(AccountIdentifier identifier, Platform::CancellationToken token = {});
    QCoro::Task<> confirmVerificationCode(QString code, Platform::CancellationToken token = {});
    // Ends the session; `onCancel` is told the first time only.
    void cancel() { close(); }

private:
    struct PendingVerification {
        AccountIdentifier identifier;  // with the trimmed text
        LogtoIdentifier logtoIdentifier;
        QString verificationId;
        bool verified = false;
        bool profileSaved = false;
    };

    ExistingAccountContactSession(QString userId, ExistingAccountContactExperience& api, CurrentUserId currentUserId,
                                  OnComplete onComplete, OnCancel onCancel);

    QCoro::Task<> guarded(Platform::CancellationToken token, std::function<QCoro::Task<>()> body);
    QCoro::Task<> requestBody(AccountIdentifier identifier, Platform::CancellationToken token);
    QCoro::Task<> confirmBody(QString code, Platform::CancellationToken token);
    QCoro::Task<> completion(Platform::CancellationToken token);
    QCoro::Task<> identityCheck(Platform::CancellationToken token);
    void activeCheck(const Platform::CancellationToken& token) const;
    void close();

    const QString userId_;
    ExistingAccountContactExperience& api_;
    const CurrentUserId currentUserId_;
    const OnComplete onComplete_;
    const OnCancel onCancel_;
    bool identified_ = false;
    bool operationInProgress_ = false;
    bool closed_ = false;
    std::optional<PendingVerification> pendingVerification_;
    std::optional<AccountIdentifier> completionIdentifier_;
};

}  // namespace ZarnKit
