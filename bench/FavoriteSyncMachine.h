#pragma once

// A new machine of the favourites sync benchmarks: an empty SQLite store in a
// temporary folder and the synchroniser over it, signed in through `auth`.

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Storage/Sync/FavoriteSyncActor.h"

#include "Platform/Await.h"

#include <QTemporaryDir>

namespace ZarnBench {

class FavoriteSyncMachine {
public:
    explicit FavoriteSyncMachine(ZarnKit::AuthManager& auth)
        : sync_{store_, Platform::NotificationCenter::defaultCenter(), auth, ZarnKit::FavoriteSyncState(settings_),
                migration_}
    {
    }

    ZarnKit::FavoriteDataActor& store() { return store_; }

    // Whether a pass for `user` ran to its end: its anchor recorded anew.
    bool pass(const QString& user)
    {
        const auto before = sync_.currentSyncAnchor(user);
        Platform::waitFor(sync_.performSync());
        const auto after = sync_.currentSyncAnchor(user);
        return after && (!before || *after > *before);
    }

private:
    static int nextNumber()
    {
        static int machines = 0;
        return ++machines;
    }

    QTemporaryDir folder_;
    ZarnKit::FavoriteDataActor store_{ZarnKit::ModelContainer::onDisk(folder_.path() + QStringLiteral("/default.store"))};
    Platform::UserDefaults* settings_ = Platform::UserDefaults::suite(QStringLiteral("bench-%1").arg(nextNumber()));
    ZarnKit::LegacyFavoriteMigration migration_{
        [this](QList<ZarnKit::LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId, std::function<void()> before) {
            return store_.importLegacyFavorites(std::move(snapshots), std::move(userId), std::move(before));
        },
        ZarnKit::CloudKitLegacyFavoriteSource::over(Platform::makeLegacyCloudStore()),
        [] { return QList<ZarnKit::LegacyFavoriteSnapshot>{}; },
        ZarnKit::LegacyFavoriteMigration::completionReader(settings_),
        ZarnKit::LegacyFavoriteMigration::completionWriter(settings_)};
    ZarnKit::FavoriteSyncActor sync_;
};

}  // namespace ZarnBench
