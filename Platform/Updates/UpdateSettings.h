#pragma once

#include "Platform/Updates/UpdateVersion.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace Platform {

class UserDefaults;

// The updater's settings, kept in the program's settings store so that they
// last across runs. Main thread.
class UpdateSettings {
public:
    static constexpr char kAutomaticChecksKey[] = "ZarnAutomaticallyChecksForUpdates";  // bool
    static constexpr char kCheckIntervalKey[] = "ZarnUpdateCheckInterval";              // seconds
    static constexpr char kLastCheckDateKey[] = "ZarnLastUpdateCheckDate";              // date
    static constexpr char kSkippedVersionKey[] = "ZarnSkippedUpdateVersion";            // version text

    static constexpr std::chrono::seconds kDefaultCheckInterval{24 * 60 * 60};
    // A stored interval below this is read as this: a feed is not polled.
    static constexpr std::chrono::seconds kShortestCheckInterval{60 * 60};

    // Null: the program's own suite, opened when first read.
    explicit UpdateSettings(UserDefaults* store = nullptr);

    // On unless turned off.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);

    std::chrono::seconds checkInterval() const;
    void setCheckInterval(std::chrono::seconds interval);

    // Invalid before the first completed check.
    QDateTime lastCheckDate() const;
    void setLastCheckDate(const QDateTime& date);

    // The version the user chose to skip; none when none (or not a version).
    std::optional<UpdateVersion> skippedVersion() const;
    void setSkippedVersion(const UpdateVersion& version);

private:
    UserDefaults& store() const;

    UserDefaults* store_;
};

}  // namespace Platform
