#pragma once

#include "ZarnKit/Favorites/LegacyFavoriteSnapshot.h"

#include "Platform/Cancellation.h"
#include "Platform/Error.h"
#include "Platform/LegacyCloudStore.h"
#include "Platform/UserDefaults.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

class LegacyFavoriteMigrationError : public Platform::Error {
public:
    enum class Kind {
        iCloudUnavailable,  // the cloud account cannot be used
        accountChanged,     // the cloud account or the signed-in user changed while a recovery ran
        invalidRecord,      // a legacy record lacks a required field
        missingThumbnail,   // a live legacy record has no usable thumbnail
    };

    static LegacyFavoriteMigrationError iCloudUnavailable() { return LegacyFavoriteMigrationError(Kind::iCloudUnavailable); }
    static LegacyFavoriteMigrationError accountChanged() { return LegacyFavoriteMigrationError(Kind::accountChanged); }
    static LegacyFavoriteMigrationError invalidRecord() { return LegacyFavoriteMigrationError(Kind::invalidRecord); }
    static LegacyFavoriteMigrationError missingThumbnail() { return LegacyFavoriteMigrationError(Kind::missingThumbnail); }

    Kind kind() const { return kind_; }
    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const LegacyFavoriteMigrationError& a, const LegacyFavoriteMigrationError& b)
    {
        return a.kind_ == b.kind_;
    }

private:
    explicit LegacyFavoriteMigrationError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

size_t qHash(const LegacyFavoriteMigrationError& error, size_t seed = 0);

// The legacy cloud store of favourites, as the recovery reads it.
class LegacyFavoriteCloudSource {
public:
    using Page = Platform::LegacyCloudChangePage;

    virtual ~LegacyFavoriteCloudSource() = default;
    // Identifies the cloud account.
    virtual QCoro::Task<QString> identify() = 0;
    // One page of the changes since `token` (all changes without one).
    virtual QCoro::Task<Page> fetchPage(std::optional<QByteArray> token) = 0;
};

// The source over the two operations it is given.
class CloudKitLegacyFavoriteSource final : public LegacyFavoriteCloudSource {
public:
    using Identify = std::function<QCoro::Task<QString>()>;
    using FetchPage = std::function<QCoro::Task<Page>(std::optional<QByteArray>)>;

    CloudKitLegacyFavoriteSource(Identify identify, FetchPage fetchPage)
        : identify_(std::move(identify)), fetchPage_(std::move(fetchPage))
    {
    }
    // The favourites zone ("FavoritesZone") of `store`.
    static std::shared_ptr<CloudKitLegacyFavoriteSource> over(std::shared_ptr<Platform::LegacyCloudStore> store);

    QCoro::Task<QString> identify() override { return identify_(); }
    QCoro::Task<Page> fetchPage(std::optional<QByteArray> token) override { return fetchPage_(std::move(token)); }

private:
    Identify identify_;
    FetchPage fetchPage_;
};

// Reads the favourites of the earlier stores back into the local store once:
// the legacy cloud store once per cloud identity and signed-in user, and the
// legacy local favourites once per installation. Completion is recorded under
// keys ("local"; "cloud|<identity>|<user id or __anonymous__>") only after
// success, so a failed recovery is tried again later. Main thread.
class LegacyFavoriteMigration {
public:
    // Stores snapshots for a user (or nobody) and returns how many; runs the
    // action just before it commits, only when it stores any.
    using ImportFavorites =
        std::function<QCoro::Task<int>(QList<LegacyFavoriteSnapshot>, std::optional<QString>, std::function<void()>)>;
    using LocalFavorites = std::function<QList<LegacyFavoriteSnapshot>()>;
    using IsCompleted = std::function<bool(const QString&)>;
    using MarkCompleted = std::function<void(const QString&)>;

    LegacyFavoriteMigration(ImportFavorites importFavorites, std::shared_ptr<LegacyFavoriteCloudSource> source,
                            LocalFavorites localFavorites, IsCompleted isCompleted, MarkCompleted markCompleted);

    // Over the favourites data actor's import, this machine's legacy cloud
    // store and the completion record of the program's standard settings.
    static LegacyFavoriteMigration& shared();

    // The completion record (`favoritesRecoveryCompleted`: a dictionary from
    // key to the date of completion) in `defaults`; a value of another type
    // counts as empty and is replaced by the first mark.
    static IsCompleted completionReader(Platform::UserDefaults* defaults);
    static MarkCompleted completionWriter(Platform::UserDefaults* defaults);

    // The number imported; 0 once "local" is recorded.
    QCoro::Task<int> importLocalFavoritesIfNeeded(std::optional<QString> userId, std::function<void()> beforeCommit);
    // Whether the cloud recovery for the current identity and this user is still to be done.
    QCoro::Task<bool> needsCloudRecovery(std::optional<QString> userId);
    // The cloud recovery; 0 when it has been done. `validateDestination`
    // throws when the user it runs for is no longer signed in; it is called
    // before and after the import. Throws Platform::CancelledError when
    // `token` is cancelled between pages or before the import.
    QCoro::Task<int> recoverCloudFavorites(std::optional<QString> userId, std::function<void()> validateDestination,
                                           std::function<void()> beforeCommit, Platform::CancellationToken token = {});

    // A legacy "Favorite" record as a snapshot. Throws invalidRecord or
    // missingThumbnail, which fails the whole recovery (nothing imported); a
    // thumbnail payload that does not decode is only skipped.
    static LegacyFavoriteSnapshot snapshot(const Platform::LegacyCloudRecord& record);

private:
    static QString cloudKey(const QString& identity, const std::optional<QString>& userId);
    QCoro::Task<QList<LegacyFavoriteSnapshot>> readAllChanges(Platform::CancellationToken token);

    ImportFavorites importFavorites_;
    std::shared_ptr<LegacyFavoriteCloudSource> source_;
    LocalFavorites localFavorites_;
    IsCompleted isCompleted_;
    MarkCompleted markCompleted_;
};

}  // namespace ZarnKit
