#pragma once

#include "ZarnKit/SettingsEntries.h"

#include "Platform/Timestamp.h"
#include "Platform/UserDefaults.h"

#include <QMap>
#include <QString>

#include <optional>

namespace ZarnKit {

// The synchroniser's per-user anchors, three dictionaries from user id to
// date in a settings suite (the application group's in the program):
// `favoritesLastSyncAt` (the client's time of the last push that finished),
// `favoritesServerSyncAt` (the server's time of the last pull) and
// `favoritesFullUploadAt` (present once a complete push has been made).
// Every read goes to the suite and every write is stored at once. Dates are
// kept to the millisecond, as the suite stores them.
class FavoriteSyncState {
public:
    explicit FavoriteSyncState(Platform::UserDefaults* defaults) : defaults_(defaults) {}

    Platform::UserDefaults* defaults() const { return defaults_; }

    // The dictionary of `entry`; empty when missing or when it is not a
    // dictionary of dates.
    QMap<QString, Platform::Timestamp> storedDates(ZarnUserSettingsEntry entry) const;
    std::optional<Platform::Timestamp> date(ZarnUserSettingsEntry entry, const QString& userId) const;
    void setDate(Platform::Timestamp date, ZarnUserSettingsEntry entry, const QString& userId);
    // Removes the user's full-upload mark, so that the next push sends every row.
    void clearFullUpload(const QString& userId);
    // Removes every user's three anchors: the store no longer holds what they
    // say was synchronised.
    void forgetAll();
    // None without a full-upload mark; otherwise the last-sync anchor, which
    // may be missing too.
    std::optional<Platform::Timestamp> uploadAnchor(const QString& userId) const;

private:
    void store(ZarnUserSettingsEntry entry, const QMap<QString, Platform::Timestamp>& dates);

    Platform::UserDefaults* defaults_;
};

}  // namespace ZarnKit
