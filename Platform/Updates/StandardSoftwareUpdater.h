#pragma once

#include "Platform/LinkOpener.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/SoftwareUpdater.h"
#include "Platform/Updates/UpdateSchedule.h"
#include "Platform/Updates/UpdateSession.h"
#include "Platform/Updates/UpdateSettings.h"

#include <QDBusConnection>
#include <QFutureWatcher>
#include <QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

class Bundle;
class UpdateReminderNotification;
class UserDefaults;

// What the standard updater works from. fromBundle() gives the program's own;
// tests give theirs.
struct StandardSoftwareUpdaterConfiguration {
    // "ZarnUpdateFeedURL": https, or http to a loopback host.
    QString feedURL;
    // "ZarnUpdatePublicKey": the base64 of a raw Ed25519 public key.
    QString publicKey;
    // The running version as compared ("CFBundleVersion") and as shown.
    QString runningVersion;
    QString runningDisplayVersion;
    // The settings store; null: the program's own suite.
    UserDefaults* settingsStore = nullptr;
    // A private folder for downloads.
    QString downloadFolder;
    // Runs `work` on the updater's thread once the program shows (its tray
    // icon is up); the updater does nothing of its own before.
    std::function<void(std::function<void()> work)> afterStartUp;
    UpdateSchedule::Clock clock;
    std::chrono::milliseconds firstCheckDelay = UpdateSchedule::kFirstCheckDelay;
    // The network path, watched once the program shows; null: none watched.
    std::function<std::unique_ptr<NetworkPathMonitor>()> makePathMonitor;
    // The bus of the desktop's notifications.
    std::function<QDBusConnection()> notificationBus;
    UpdateInstallationLookup locateInstallation;
    std::shared_ptr<LinkOpener> linkOpener;
    std::function<void()> quitApplication;

    // The bundle's update settings and the program's own parts: the settings
    // store, the caches folder, the start-up hold, the system's wall clock,
    // the network monitor, the session bus, the installation, the desktop's
    // link handler and the application's quit.
    static StandardSoftwareUpdaterConfiguration fromBundle(const Bundle& bundle);
};

// The program's updater: background checks on a schedule, user-initiated
// checks, once the program shows the clearing of what earlier updates left
// and the telling of one that was gone back from, and the sessions that offer, download, verify and install an
// update, shown through the windows of `makeUserDriver`. One session at a
// time. Main thread.
class StandardSoftwareUpdater final : public SoftwareUpdater {
    Q_OBJECT
public:
    StandardSoftwareUpdater(StandardSoftwareUpdaterConfiguration configuration, UpdateUserDriverFactory makeUserDriver,
                            UpdateUserDriverDelegate& delegate, QObject* parent = nullptr);
    // Ends a running session (its end reaches the delegate).
    ~StandardSoftwareUpdater() override;

    // Checks the configuration; throws Platform::Error (UpdateKeyError for a
    // malformed key). Starts no work: background checks begin once the
    // program shows.
    void start() override;
    bool canCheckForUpdates() const override;
    QDateTime lastUpdateCheckDate() const override;
    CheckStart checkForUpdates() override;

    // For tests and the settings of automatic checks.
    UpdateSettings& settings() { return settings_; }
    const UpdateSchedule* schedule() const { return schedule_.get(); }
    bool hasSessionRunning() const { return session_ != nullptr; }
    // An update of a background check waits behind its reminder.
    bool hasPendingReminder() const { return pendingReminder_.has_value(); }

private:
    void beginAfterStartUp();
    void failedUpdateFound(const FailedUpdateRecord& record);
    void tellUntoldFailure();
    void scheduledCheckDue();
    void reminderActivated();
    void reminderUnavailable();
    // Offers the update a reminder waits with, if no session runs; logs
    // `logLine` (%1: its version) first.
    void offerReminded(const QString& function, const QString& logLine, UpdateOfferFocus focus);
    UpdateSession* beginSession(UpdateCheckKind kind);
    void sessionEnded();
    void reportState();

    StandardSoftwareUpdaterConfiguration configuration_;
    UpdateUserDriverFactory makeUserDriver_;
    UpdateUserDriverDelegate& delegate_;
    UpdateSettings settings_;
    UpdateSessionServices services_;
    bool started_ = false;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<NetworkPathMonitor> pathMonitor_;
    std::unique_ptr<UpdateSchedule> schedule_;
    std::unique_ptr<UpdateReminderNotification> reminder_;
    std::optional<UpdateItem> pendingReminder_;
    QFutureWatcher<std::optional<FailedUpdateRecord>> tidying_;
    // An update gone back from, told once no session runs.
    std::optional<FailedUpdateRecord> untoldFailure_;
    UpdateSession* session_ = nullptr;
};

}  // namespace Platform
