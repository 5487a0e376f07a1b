/*
 * Keeps the updater's choices in a key-value store and reads them back with defaults. Getters look
 * at the stored type before trusting a value, so a missing or foreign entry gives the default or
 * none. Setters write what they are given, and limits are applied on reading.
 */
#include "UpdateSettings.h"

#include "Platform/UserDefaults.h"

#include <algorithm>

namespace Platform {

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

UpdateSettings::UpdateSettings(UserDefaults* store) : store_(store) {}

UserDefaults& UpdateSettings::store() const { return store_ ? *store_ : *UserDefaults::standard(); }

bool UpdateSettings::automaticallyChecks() const
{
    const QVariant value = store().object(key(kAutomaticChecksKey));
    // A value of another type counts as on: the text "false" does not turn checks off.
    return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

void UpdateSettings::setAutomaticallyChecks(bool on) { store().set(key(kAutomaticChecksKey), on); }

std::chrono::seconds UpdateSettings::checkInterval() const
{
    const QVariant value = store().object(key(kCheckIntervalKey));
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    // Text is refused by its type, because toLongLong() would accept "7200". A number then goes
    // through the lower limit: 60, 0 or a negative value all give 3600 seconds.
    if (!value.isValid() || !isNumber || value.typeId() == QMetaType::QString) return kDefaultCheckInterval;
    return std::max(std::chrono::seconds(seconds), kShortestCheckInterval);
}

void UpdateSettings::setCheckInterval(std::chrono::seconds interval)
{
    store().set(key(kCheckIntervalKey), qlonglong(interval.count()));
}

QDateTime UpdateSettings::lastCheckDate() const
{
    const QVariant value = store().object(key(kLastCheckDateKey));
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void UpdateSettings::setLastCheckDate(const QDateTime& date) { store().set(key(kLastCheckDateKey), date); }

std::optional<UpdateVersion> UpdateSettings::skippedVersion() const
{
    const QVariant value = store().object(key(kSkippedVersionKey));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return UpdateVersion::parse(value.toString());
}

void UpdateSettings::setSkippedVersion(const UpdateVersion& version)
{
    store().set(key(kSkippedVersionKey), version.text());
}

}  // namespace Platform
