#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "Platform/Updates/UpdateUserDriver.h"

#include <functional>
#include <memory>

namespace Platform {

// An update the updater is about to show, and where it stands.
struct SoftwareUpdateItem {
    QString displayVersion;
};
struct SoftwareUpdateState {
    bool userInitiated = false;
    // False for an update shown unasked (in place of a reminder that could
    // not be posted): its window takes no focus, nor is the application
    // brought forward.
    bool takesFocus = true;
};

// The delegate of the updater's standard user interface. Called on the main
// thread.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // The standard interface is about to show `update`; `handleShowingUpdate`
    // is false when the application shows it itself.
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const SoftwareUpdateItem& update,
                                                           const SoftwareUpdateState& state) = 0;
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// The application's updater with its standard user interface, made with the
// interface's delegate and started separately.
class SoftwareUpdater : public QObject {
    Q_OBJECT
public:
    enum class CheckStart {
        sessionStarted,  // ends with the delegate's standardUserDriverWillFinishUpdateSession()
        refused,         // nothing more happens for this call
    };

    // Throws Platform::Error when the updater cannot run.
    virtual void start() = 0;
    // Whether a check may start now, and the time of the last check (invalid
    // before the first). Read on the main thread.
    virtual bool canCheckForUpdates() const = 0;
    virtual QDateTime lastUpdateCheckDate() const = 0;
    // A check on the user's behalf.
    virtual CheckStart checkForUpdates() = 0;

signals:
    // The flag may have changed; may be emitted on any thread.
    void canCheckForUpdatesChanged(bool canCheckForUpdates, const QDateTime& lastUpdateCheckDate);
    // A started check ended without showing the user anything and without
    // its session's end being reported to the delegate. Main thread.
    void checkEndedWithoutSession();
};

using SoftwareUpdaterFactory = std::function<std::shared_ptr<SoftwareUpdater>(UpdateUserDriverDelegate& delegate)>;

// The updater of this platform's builds, showing its sessions through the
// windows `makeUserDriver` makes.
SoftwareUpdaterFactory standardSoftwareUpdaterFactory(UpdateUserDriverFactory makeUserDriver);

}  // namespace Platform
