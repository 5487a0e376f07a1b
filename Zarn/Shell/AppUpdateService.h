#pragma once

#include "MenuBarUpdateUserDriverDelegate.h"

#include "Platform/SoftwareUpdater.h"

#include <QDateTime>
#include <QObject>

#include <memory>

namespace Platform {
class Bundle;
}

namespace Zarn {

// The program's one entry to its updater. Without both update settings in
// the bundle ("ZarnUpdateFeedURL", "ZarnUpdatePublicKey": non-empty texts) it
// stays unavailable and never makes an updater. Main thread.
class AppUpdateService : public QObject {
    Q_OBJECT
    // True once the updater has started.
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    // The updater's own flag: whether a check may start now.
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // The time of the updater's last check; invalid before any.
    Q_PROPERTY(QDateTime lastCheckDate READ lastCheckDate NOTIFY lastCheckDateChanged)
public:
    static AppUpdateService& shared();

    AppUpdateService(const Platform::Bundle& bundle, Platform::SoftwareUpdaterFactory makeUpdater,
                     QObject* parent = nullptr);

    static bool hasUpdateConfiguration(const Platform::Bundle& bundle);

    bool isAvailable() const { return isAvailable_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    QDateTime lastCheckDate() const { return lastCheckDate_; }
    const MenuBarUpdateUserDriverDelegate& userDriverDelegate() const { return userDriverDelegate_; }

    // A check on the user's behalf; nothing when the updater is unavailable.
    // The foreground is held until the update session ends, or given back at
    // once when the updater starts none.
    void checkForUpdates();

signals:
    void isAvailableChanged();
    void canCheckForUpdatesChanged();
    void lastCheckDateChanged();

private:
    void setCanCheckForUpdates(bool value);
    void setLastCheckDate(const QDateTime& value);

    bool isAvailable_ = false;
    bool canCheckForUpdates_ = false;
    QDateTime lastCheckDate_;
    MenuBarUpdateUserDriverDelegate userDriverDelegate_;
    std::shared_ptr<Platform::SoftwareUpdater> controller_;
};

}  // namespace Zarn
