#pragma once

#include "ZarnKit/Auth/AccountIdentifier.h"
#include "ZarnKit/Auth/Logto/LogtoAccountRecords.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

// The signed-in user's account profile. Bound to one user id at a time: a
// response that is stale (a newer load started, the user changed, the load
// was cancelled) is dropped, and a profile of another user is never handed
// out. Main thread only; profile, state and subject notify only on change.
class AccountProfileStore : public QObject {
    Q_OBJECT
public:
    struct LoadState {
        enum class Kind { idle, loading, loaded, error };
        Kind kind = Kind::idle;
        // The text to show; only for `error`.
        QString message;

        static LoadState idle() { return {}; }
        static LoadState loading() { return {Kind::loading, {}}; }
        static LoadState loaded() { return {Kind::loaded, {}}; }
        static LoadState error(QString message) { return {Kind::error, std::move(message)}; }
        bool operator==(const LoadState&) const = default;
    };

    using CurrentUserId = std::function<std::optional<QString>()>;
    using ProfileLoader = std::function<QCoro::Task<ZarnKit::LogtoUserProfileResponse>()>;

    // Over the sign-in manager: its user id and its account profile.
    explicit AccountProfileStore(ZarnKit::AuthManager& auth, QObject* parent = nullptr);
    // Over other sources; the subject is `currentUserId()` as read now.
    AccountProfileStore(CurrentUserId currentUserId, ProfileLoader profileLoader, QObject* parent = nullptr);

    const std::optional<ZarnKit::LogtoUserProfileResponse>& profile() const { return profile_; }
    const LoadState& state() const { return state_; }
    const std::optional<QString>& subject() const { return subject_; }

    // The held profile, only while it is the signed-in user's.
    std::optional<ZarnKit::LogtoUserProfileResponse> currentProfile() const;
    // The profile's contacts; an empty text counts as none.
    std::optional<QString> currentEmail() const;
    std::optional<QString> currentPhone() const;
    // The contacts that can receive a code: the e-mail address, then the
    // telephone number in display form, each when the account has it.
    QList<ZarnKit::AccountIdentifier> verificationOptions() const;

    // Rebinds the store when the signed-in user changed: in-flight loads go
    // stale, the profile is dropped, the state is `idle`.
    void syncSubject();
    // Loads the bound user's profile; never throws. A cancelled load settles
    // on `loaded` while a profile of the user is held, else on `idle`.
    QCoro::Task<> load(Platform::CancellationToken cancellation = {});

signals:
    void profileChanged();
    void stateChanged();
    void subjectChanged();

private:
    bool isCurrentRequest(const QUuid& requestId, const QString& subject, const Platform::CancellationToken& cancellation);
    void settleAfterCancellation();
    void setProfile(std::optional<ZarnKit::LogtoUserProfileResponse> profile);
    void setState(LoadState state);
    void setSubject(std::optional<QString> subject);

    CurrentUserId currentUserId_;
    ProfileLoader profileLoader_;
    std::optional<ZarnKit::LogtoUserProfileResponse> profile_;
    LoadState state_;
    std::optional<QString> subject_;
    QUuid latestRequestId_ = QUuid::createUuid();
};

}  // namespace Zarn
