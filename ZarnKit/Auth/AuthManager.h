#pragma once

#include "AccountContactPolicy.h"
#include "AccountIdentifier.h"
#include "AccountSession.h"
#include "AuthSignInSteps.h"
#include "ContentIdentity.h"

#include "Logto/LogtoAccountAPI.h"
#include "Logto/LogtoAccountRecords.h"
#include "Logto/LogtoAuthSession.h"
#include "Logto/LogtoClient.h"
#include "Logto/LogtoExperienceAPI.h"
#include "Logto/LogtoVerificationAPI.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QMap>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

class NewWeChatRegistrationSession;

// A verification record the service created for a contact.
struct PendingAccountVerification {
    QString recordId;
    // Absent when the service gave no expiry or one that does not parse.
    std::optional<Platform::Timestamp> expiresAt;
};

// The one object through which the program signs a user in and out, reads who
// is signed in, obtains the content APIs' bearer token and changes the
// account. Lives on the main thread; every coroutine runs there.
class AuthManager final : public AccountSession, public ContentIdentity {
public:
    enum class LoginMethod { email, phone };
    static QString toRaw(LoginMethod method);
    static std::optional<LoginMethod> loginMethodFromRaw(const QString& raw);
    static QString title(LoginMethod method);

    // The last successful sign-in, kept across sign-outs.
    struct LastLoginSnapshot {
        QString userId;
        QString displayName;
        LoginMethod method = LoginMethod::email;
        Platform::Timestamp recordedAt;

        // {"userId", "displayName", "method", "recordedAt" (seconds since 2001)}.
        QByteArray encode() const;
        // Throws Platform::Json::DecodingError (or a std::exception) on a
        // missing key or a wrong type or method.
        static LastLoginSnapshot decode(const QByteArray& data);
        bool operator==(const LastLoginSnapshot&) const = default;
    };

    struct StepUpRecord {
        QString recordId;
        Platform::Timestamp expiresAt;
    };

    using Clock = std::function<Platform::Timestamp()>;

    struct Options {
        // The build settings' configuration when absent.
        std::optional<LogtoConfig> config;
        // The time the step-up record is judged by.
        Clock clock;
        // Multiplies the pauses between token attempts.
        double retryPauseScale = 1.0;
    };

    // The process's manager, made on the main thread during start-up.
    static AuthManager& shared();
    static std::shared_ptr<AuthManager> sharedPointer();
    // Creates the process's manager and makes it the account session and the
    // content identity in force. Start-up, main thread, after the settings
    // store is set up.
    static void install();

    // Creates Qt objects: main thread only. Stops the program when the
    // identity endpoint is not a URL.
    AuthManager();
    explicit AuthManager(Options options);
    ~AuthManager() override;
    AuthManager(const AuthManager&) = delete;
    AuthManager& operator=(const AuthManager&) = delete;

    // The configuration the build settings give.
    static LogtoConfig defaultConfig();

    LogtoClient& client() const { return *client_; }
    const HTTPSession& urlSession() const { return urlSession_; }
    LogtoExperienceAPI& api() const { return *api_; }
    const LogtoAccountAPI& accountAPI() const { return *accountAPI_; }
    const LogtoVerificationAPI& verificationAPI() const { return *verificationAPI_; }

    // Claims of the stored ID token (decoded on every read; absent without a
    // token or when it does not decode).
    std::optional<QString> userId() const;
    // The user id of the manager installed as the account session; absent
    // while none is installed (it is never made here) or nobody is signed in.
    static std::optional<QString> installedUserId();
    std::optional<QString> name() const override;
    std::optional<QString> email() const override;
    std::optional<QString> phoneNumber() const override;
    bool isAuthenticated() const override;
    bool hasContact() const;
    QString maskeDisplayName() const;
    std::optional<QString> displayName() const;

    std::optional<LoginMethod> lastLoginMethod() const;
    std::optional<QString> lastLoginMaskedDisplayName() const;
    std::optional<QString> lastLoginUserId() const;
    std::optional<QString> lastLoginSummaryText() const;
    std::optional<QString> lastLoginDiagnosticsHint() const;
    const std::optional<LastLoginSnapshot>& cachedLoginSnapshot() const { return cachedLoginSnapshot_; }

    static QString maskedContact(const QString& value);
    void recordLastLogin(std::optional<LoginMethod> method);
    void persistLoginSnapshot(const LastLoginSnapshot& snapshot);

    // True once per process, the first time it is asked after a sign-in whose
    // tokens the keychain did not take: that sign-in ends when the process
    // does, and whoever shows the sign-in tells the user so.
    bool takeUnkeptSignIn();
    // The same, once per process, after a sign-out whose tokens the keychain
    // may still hold: a later start may find the user signed in again.
    bool takeUnremovedSignIn();

    // The content API's access token; see the "[Auth]" lines for each step.
    QCoro::Task<QString> getAccessToken(bool needRelogin) override;
    QCoro::Task<QString> getAccessToken(bool needRelogin, Platform::CancellationToken cancellation);

    using AuthFirstStep = ZarnKit::AuthFirstStep;
    using AuthFirstStepResult = ZarnKit::AuthFirstStepResult;
    using AuthSecondStep = ZarnKit::AuthSecondStep;

    // ---- One-time-code sign-in (main thread). A cancelled token stops an
    // operation at its next check; the sheet's dismissal is cancelPendingLogin().

    // Signs out, opens a new attempt, starts the sign-in at the service and
    // has a code sent to the trimmed address or number. Answers
    // awaitingVerificationCode. Throws NewWeChatRegistrationError
    // (operationInProgress, completionPending, verificationRequired for a
    // superseded attempt), AuthError (invalidEmail, invalidPhoneNumber), the
    // cancellation, or the service's LogtoError / LogtoAPIError unchanged; a
    // failed step of the active attempt cancels it.
    QCoro::Task<AuthFirstStepResult> proceedFirstStep(AuthFirstStep step,
                                                      Platform::CancellationToken cancellation = {});
    // Throws Platform::CancelledError for a cancelled token and
    // NewWeChatRegistrationError::verificationRequired unless `loginId` is the
    // active attempt.
    void ensureActiveLogin(const QUuid& loginId, const Platform::CancellationToken& cancellation = {}) const;
    // Verifies the code and completes the interaction; on return the user is
    // signed in. A failure leaves the attempt open for another code.
    QCoro::Task<> proceedSecondStep(AuthSecondStep step, Platform::CancellationToken cancellation = {});
    // Identifies the verified user (registering an unknown e-mail address or
    // telephone number), submits and completes the sign-in.
    QCoro::Task<> completeInteraction(Platform::CancellationToken cancellation = {});
    // A social provider's callback: its query becomes the connector data, the
    // social verification is checked and the interaction completed. Never
    // throws; failures are logged.
    QCoro::Task<> handleNativeCallbackUri(QUrl callbackUri, Platform::CancellationToken cancellation = {});
    // The connector data of a social callback: the query items in order (a
    // later one replaces an earlier one of its name, one without a value
    // removes its name), then "redirectUri" = `socialRedirect`.
    static QMap<QString, QString> socialConnectorData(const QUrl& callbackUri, const QString& socialRedirect);
    // Loads the submit's redirect in the sign-in session and exchanges the
    // callback the chain ends at.
    QCoro::Task<> followSubmitRedirect(QString redirectTo, std::shared_ptr<LogtoAuthSession> session, QUuid loginId,
                                       Platform::CancellationToken cancellation = {});
    // Exchanges the callback's code, stores the verified tokens unless the
    // credentials changed meanwhile (LogtoCredentialError), records the last
    // login, closes the attempt and posts "userLoggedIn".
    QCoro::Task<> exchangeAuthorizationCallback(QUrl callbackUri, std::shared_ptr<LogtoAuthSession> session,
                                                QUuid loginId, Platform::CancellationToken cancellation = {});
    // Where a sign-in's authorization ends: the identity service's base
    // address and "/callback/default".
    QString signInRedirectUri() const;

    QCoro::Task<> logOut() override;
    QCoro::Task<> clearCredentialsForRelogin(quint64 expectedGeneration,
                                             Platform::CancellationToken cancellation = {});
    void clearSignedOutState();
    // Logs a clear that the keychain did not take, and has the user told once.
    void noteClear(const LogtoCredentialStore::Cleared& cleared);
    void cancelPendingLogin();

    // Sign-in attempt state.
    std::optional<QString> verificationId;
    std::shared_ptr<LogtoAuthSession> session;
    std::optional<QString> socialConnectorId;
    std::optional<LoginMethod> pendingLoginMethod;
    std::optional<QUuid> activeContactCompletionId;
    std::optional<QUuid> activeLoginId;
    std::shared_ptr<NewWeChatRegistrationSession> activeRegistrationSession;
    bool tokenExchangeInProgress = false;
    bool loginPreparationInProgress = false;
    bool loginConfirmationInProgress = false;

    // The step-up verification record, never handed out in its last 15 s.
    void invalidateStepUpRecord();
    std::optional<QString> validStepUpRecordId();
    void cacheStepUpRecord(const QString& recordId, std::optional<Platform::Timestamp> expiresAt);
    const std::optional<StepUpRecord>& cachedStepUpRecord() const { return cachedStepUpRecord_; }

    QCoro::Task<PendingAccountVerification> requestAccountVerificationCode(AccountIdentifier identifier);
    QCoro::Task<QString> confirmAccountVerificationCode(AccountIdentifier identifier, QString verificationRecordId,
                                                        QString code);
    QCoro::Task<> updatePrimaryEmail(QString email, QString newIdentifierRecordId, QString identityRecordId);
    QCoro::Task<> deletePrimaryEmail(QString identityRecordId);
    QCoro::Task<> updatePrimaryPhone(QString phone, QString newIdentifierRecordId, QString identityRecordId);
    QCoro::Task<> deletePrimaryPhone(QString identityRecordId);
    QCoro::Task<LogtoUserProfileResponse> fetchAccountProfile();
    QCoro::Task<LogtoUserProfileResponse> updateBasicProfile(std::optional<QString> name,
                                                             std::optional<QString> avatar);
    QCoro::Task<> refreshProfileSilently() override;

    // An opened "zarn:" address that is not a settings route.
    void handleOpenedUrl(const QUrl& url) override;

    // An expiry text of the verification API; absent when it does not parse.
    static std::optional<Platform::Timestamp> parseExpiry(const std::optional<QString>& text);

private:
    std::optional<LogtoCore::IdTokenClaims> claims() const;
    void restoreLoginSnapshot();
    Platform::Timestamp now() const;
    // A refresh of the default audience's token (the ID token comes with it):
    // always, or only once the cached one has expired.
    QCoro::Task<> refreshIdTokenSilently(bool evenIfValid);
    QCoro::Task<> deletePrimaryContact(AccountContactKind kind, QString identityRecordId);
    QCoro::Task<> revoke(std::optional<QString> refreshToken);

    Options options_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<LogtoClient> client_;
    HTTPSession urlSession_;
    std::unique_ptr<LogtoExperienceAPI> api_;
    std::unique_ptr<LogtoAccountAPI> accountAPI_;
    std::unique_ptr<LogtoVerificationAPI> verificationAPI_;
    std::optional<LastLoginSnapshot> cachedLoginSnapshot_;
    std::optional<StepUpRecord> cachedStepUpRecord_;
    bool unkeptSignInToTell_ = false;
    bool toldUnkeptSignIn_ = false;
    bool unremovedSignInToTell_ = false;
    bool toldUnremovedSignIn_ = false;
};

}  // namespace ZarnKit
