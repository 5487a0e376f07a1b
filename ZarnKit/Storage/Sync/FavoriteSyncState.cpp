/*
 * Keeps dates per user in the shared settings, one dictionary from user id to date under each
 * entry's key. Changing one user's date reads the whole dictionary, edits the copy and writes it
 * back, so other users' dates are carried along. The upload anchor joins two entries: the
 * full-upload mark decides whether the last-sync date counts.
 */
#include "FavoriteSyncState.h"

#include "Velmora/PersistStoreEntry.h"

#include <QDateTime>
#include <QVariantMap>

namespace ZarnKit {

QMap<QString, Platform::Timestamp> FavoriteSyncState::storedDates(ZarnUserSettingsEntry entry) const
{
    const QVariant stored = defaults_->object(Velmora::settingsKey(entry));
    // A key never written ends here too, as an invalid variant: no dates, not an error.
    if (stored.typeId() != QMetaType::QVariantMap) return {};
    QMap<QString, Platform::Timestamp> dates;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value of another type spoils the whole dictionary.
        if (it.value().typeId() != QMetaType::QDateTime) return {};
        dates.insert(it.key(), Platform::Timestamp::fromDateTime(it.value().toDateTime()));
    }
    return dates;
}

std::optional<Platform::Timestamp> FavoriteSyncState::date(ZarnUserSettingsEntry entry, const QString& userId) const
{
    const QMap<QString, Platform::Timestamp> dates = storedDates(entry);
    const auto found = dates.constFind(userId);
    if (found == dates.cend()) return std::nullopt;
    return *found;
}

void FavoriteSyncState::setDate(Platform::Timestamp date, ZarnUserSettingsEntry entry, const QString& userId)
{
    QMap<QString, Platform::Timestamp> dates = storedDates(entry);
    dates.insert(userId, date);
    store(entry, dates);
}

// The last-sync date stays, but uploadAnchor ignores it until a push records the mark again, so
// the next push reads every row.
void FavoriteSyncState::clearFullUpload(const QString& userId)
{
    QMap<QString, Platform::Timestamp> dates = storedDates(ZarnUserSettingsEntry::favoritesFullUploadAt);
    dates.remove(userId);
    store(ZarnUserSettingsEntry::favoritesFullUploadAt, dates);
}

void FavoriteSyncState::forgetAll()
{
    // Each key holds all users' dates, so this reaches beyond the signed-in account.
    QVariantMap removed;
    for (const ZarnUserSettingsEntry entry : {ZarnUserSettingsEntry::favoritesLastSyncAt,
                                              ZarnUserSettingsEntry::favoritesServerSyncAt,
                                              ZarnUserSettingsEntry::favoritesFullUploadAt})
        removed.insert(Velmora::settingsKey(entry), QVariant());
    defaults_->setValues(removed);
    defaults_->synchronize();
}

std::optional<Platform::Timestamp> FavoriteSyncState::uploadAnchor(const QString& userId) const
{
    // With last sync at 10:00 and a mark, the answer is 10:00; without the mark it is none,
    // whatever the last sync says.
    if (!date(ZarnUserSettingsEntry::favoritesFullUploadAt, userId)) return std::nullopt;
    return date(ZarnUserSettingsEntry::favoritesLastSyncAt, userId);
}

void FavoriteSyncState::store(ZarnUserSettingsEntry entry, const QMap<QString, Platform::Timestamp>& dates)
{
    // Values must be QDateTime, the one type storedDates accepts; it holds milliseconds, so finer
    // digits are lost.
    QVariantMap map;
    for (auto it = dates.cbegin(); it != dates.cend(); ++it) map.insert(it.key(), it.value().toDateTime());
    defaults_->set(Velmora::settingsKey(entry), map);
    defaults_->synchronize();
}

}  // namespace ZarnKit
