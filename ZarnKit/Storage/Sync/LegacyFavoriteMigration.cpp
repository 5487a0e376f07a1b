/*
 * Copies legacy favourites, from paged cloud records or from a supplied local list, into an import
 * function and remembers each finished copy under a key. A cloud recovery asks the source who the
 * account is, skips if that key is already recorded, folds all change pages into one map by record
 * name, turns what remains into snapshots, and imports them. The key is written last, so an
 * exception at an earlier step leaves the work to be done again. The storage, the settings and the
 * source are reached only through the functions and the source object passed to the constructor;
 * shared() wires up the program's own.
 */
#include "LegacyFavoriteMigration.h"

#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStoreEntry.h"

#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <map>

namespace ZarnKit {

namespace {

const QString kFavoriteRecordType = QStringLiteral("Favorite");
const QString kFavoritesZone = QStringLiteral("FavoritesZone");
const QString kLocalKey = QStringLiteral("local");

// Null both when the field is missing and when it holds another type, so callers need one check
// for either. The pointer refers into `record` and is valid only while that record is alive and
// unchanged.
template <typename T>
const T* fieldOf(const Platform::LegacyCloudRecord& record, const QString& name)
{
    const auto found = record.fields.constFind(name);
    if (found == record.fields.cend()) return nullptr;
    return std::get_if<T>(&*found);
}

// A snake-case key in camel case, as a decoder that converts keys reads it:
// the first word kept, each later one capitalised ("medium_thumbnail" ->
// "mediumThumbnail"); underscores at either end stay.
QString camelCased(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_')) ++first;
    qsizetype last = key.size();
    while (last > first && key[last - 1] == QLatin1Char('_')) --last;
    // A key that is empty or made only of underscores comes back unchanged.
    if (first == last) return key;
    const QStringList words = key.mid(first, last - first).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A single word returns untouched, so a key already written "mediumThumbnail" keeps its inner
    // capital. Only words after the first are lowercased past their first letter:
    // "_small_THUMBNAIL_" becomes "_smallThumbnail_".
    if (words.size() < 2) return key;
    QString result = key.left(first) + words.first();
    for (qsizetype i = 1; i < words.size(); ++i) result += words[i].left(1).toUpper() + words[i].mid(1).toLower();
    return result + key.mid(last);
}

struct ThumbnailPayload {
    std::optional<QString> mediumThumbnail;
    std::optional<QString> smallThumbnail;
};

// None when the bytes are not such a JSON object.
std::optional<ThumbnailPayload> thumbnailPayload(const QByteArray& bytes)
{
    // Both fields stay unset when the object has neither key, which still counts as a decoded
    // payload; callers must check each field as well as the result.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    ThumbnailPayload payload;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = camelCased(it.key());
        std::optional<QString>* target = key == QLatin1String("mediumThumbnail") ? &payload.mediumThumbnail
                                         : key == QLatin1String("smallThumbnail") ? &payload.smallThumbnail
                                                                                  : nullptr;
        // An unknown key or a null value is passed over and leaves the field unset.
        if (!target || it.value().isNull()) continue;
        // A known key with a value that is not a string rejects the whole payload, even if the
        // other thumbnail was readable.
        if (!it.value().isString()) return std::nullopt;
        *target = it.value().toString();
    }
    return payload;
}

}  // namespace

QString LegacyFavoriteMigrationError::describe() const
{
    switch (kind_) {
    case Kind::iCloudUnavailable: return QStringLiteral("iCloudUnavailable");
    case Kind::accountChanged: return QStringLiteral("accountChanged");
    case Kind::invalidRecord: return QStringLiteral("invalidRecord");
    case Kind::missingThumbnail: return QStringLiteral("missingThumbnail");
    }
    return {};
}

QString LegacyFavoriteMigrationError::localizedDescription() const
{
    // No text of its own: the generic one, with the case number.
    return QStringLiteral("The operation couldn’t be completed. (ZarnKit.LegacyFavoriteMigrationError error %1.)")
        .arg(static_cast<int>(kind_));
}

size_t qHash(const LegacyFavoriteMigrationError& error, size_t seed)
{
    // Hashes the kind alone, matching operator==. The leading :: is needed because, inside this
    // namespace, the unqualified name would find this overload and not Qt's one for int.
    return ::qHash(static_cast<int>(error.kind()), seed);
}

std::shared_ptr<CloudKitLegacyFavoriteSource> CloudKitLegacyFavoriteSource::over(
    std::shared_ptr<Platform::LegacyCloudStore> store)
{
    // Both lambdas hold the shared pointer, so the store lives at least as long as the source that
    // uses it.
    return std::make_shared<CloudKitLegacyFavoriteSource>(
        [store] { return store->identify(); },
        [store](std::optional<QByteArray> token) { return store->fetchChanges(kFavoritesZone, std::move(token)); });
}

LegacyFavoriteMigration::LegacyFavoriteMigration(ImportFavorites importFavorites,
                                                 std::shared_ptr<LegacyFavoriteCloudSource> source,
                                                 LocalFavorites localFavorites, IsCompleted isCompleted,
                                                 MarkCompleted markCompleted)
    : importFavorites_(std::move(importFavorites)),
      source_(std::move(source)),
      localFavorites_(std::move(localFavorites)),
      isCompleted_(std::move(isCompleted)),
      markCompleted_(std::move(markCompleted))
{
}

LegacyFavoriteMigration& LegacyFavoriteMigration::shared()
{
    // Built once, on the first call. The local list given here is empty, so the local import
    // through this instance hands over no snapshots and then records "local".
    static LegacyFavoriteMigration migration(
        [](QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId, std::function<void()> beforeCommit) {
            return FavoriteDataActor::shared().importLegacyFavorites(std::move(snapshots), std::move(userId),
                                                                     std::move(beforeCommit));
        },
        CloudKitLegacyFavoriteSource::over(Platform::makeLegacyCloudStore()),
        [] { return QList<LegacyFavoriteSnapshot>{}; },
        completionReader(Platform::UserDefaults::standard()),
        completionWriter(Platform::UserDefaults::standard()));
    return migration;
}

namespace {
// Reads the settings at each call and keeps no copy, so a mark is seen by the next check,
// whichever reader or writer made it.
QVariantMap completionRecord(Platform::UserDefaults* defaults)
{
    const QVariant stored = defaults->object(Velmora::settingsKey(ZarnUserSettingsEntry::favoritesRecoveryCompleted));
    if (stored.typeId() != QMetaType::QVariantMap) return {};
    return stored.toMap();
}
}  // namespace

LegacyFavoriteMigration::IsCompleted LegacyFavoriteMigration::completionReader(Platform::UserDefaults* defaults)
{
    return [defaults](const QString& key) { return completionRecord(defaults).contains(key); };
}

LegacyFavoriteMigration::MarkCompleted LegacyFavoriteMigration::completionWriter(Platform::UserDefaults* defaults)
{
    return [defaults](const QString& key) {
        // The dictionary is stored as one value, so it is read, extended and written back whole;
        // writing just the new key would lose the marks of other accounts and users. The date is
        // informative here: the reader tests only that the key exists.
        QVariantMap record = completionRecord(defaults);
        record.insert(key, QDateTime::currentDateTimeUtc());
        defaults->set(Velmora::settingsKey(ZarnUserSettingsEntry::favoritesRecoveryCompleted), record);
        defaults->synchronize();
    };
}

QString LegacyFavoriteMigration::cloudKey(const QString& identity, const std::optional<QString>& userId)
{
    // The user is part of the key so that a recovery made while signed out does not count for
    // someone who signs in later: identity "A" gives "cloud|A|__anonymous__" first and
    // "cloud|A|u1" for user "u1".
    return QStringLiteral("cloud|") + identity + QLatin1Char('|') + userId.value_or(QStringLiteral("__anonymous__"));
}

QCoro::Task<int> LegacyFavoriteMigration::importLocalFavoritesIfNeeded(std::optional<QString> userId,
                                                                       std::function<void()> beforeCommit)
{
    if (isCompleted_(kLocalKey)) co_return 0;
    QList<LegacyFavoriteSnapshot> snapshots = localFavorites_();
    // Named tasks throughout: g++ 12 mishandles temporaries inside a co_await.
    QCoro::Task<int> importing = importFavorites_(std::move(snapshots), std::move(userId), std::move(beforeCommit));
    // If the import throws, the mark below is not reached and the next call starts over.
    const int count = co_await std::move(importing);
    markCompleted_(kLocalKey);
    co_return count;
}

QCoro::Task<bool> LegacyFavoriteMigration::needsCloudRecovery(std::optional<QString> userId)
{
    QCoro::Task<QString> identifying = source_->identify();
    const QString identity = co_await std::move(identifying);
    co_return !isCompleted_(cloudKey(identity, userId));
}

QCoro::Task<int> LegacyFavoriteMigration::recoverCloudFavorites(std::optional<QString> userId,
                                                                std::function<void()> validateDestination,
                                                                std::function<void()> beforeCommit,
                                                                Platform::CancellationToken token)
{
    // The identity comes first because the key depends on it, and a recovery already recorded then
    // ends before any page is fetched.
    QCoro::Task<QString> identifying = source_->identify();
    const QString identity = co_await std::move(identifying);
    const QString key = cloudKey(identity, userId);
    if (isCompleted_(key)) co_return 0;
    QCoro::Task<QList<LegacyFavoriteSnapshot>> reading = readAllChanges(token);
    QList<LegacyFavoriteSnapshot> snapshots = co_await std::move(reading);
    // readAllChanges() checks the token only when another page follows, so this check covers a
    // cancellation during the last page.
    token.throwIfCancelled();
    // Fetching the pages may take a while, and the account can change meanwhile. Asking again
    // before the import keeps one account's favourites from being stored and recorded under
    // another's key.
    QCoro::Task<QString> identifyingAgain = source_->identify();
    const QString identityAfter = co_await std::move(identifyingAgain);
    if (identityAfter != identity) throw LegacyFavoriteMigrationError::accountChanged();
    validateDestination();
    QCoro::Task<int> importing = importFavorites_(std::move(snapshots), userId, std::move(beforeCommit));
    const int count = co_await std::move(importing);
    // A change of user during the import leaves the key unrecorded; the next
    // recovery skips what this one stored.
    validateDestination();
    markCompleted_(key);
    clog(LogLevel::info, QStringLiteral("Legacy iCloud favorites recovery completed, imported %1 records").arg(count));
    co_return count;
}

QCoro::Task<QList<LegacyFavoriteSnapshot>> LegacyFavoriteMigration::readAllChanges(Platform::CancellationToken token)
{
    // By record name: a later page's version replaces an earlier one, a deletion removes it.
    std::map<QString, Platform::LegacyCloudRecord> records;
    // Without a token the source returns changes from the beginning; each later round passes the
    // token of the page before it.
    std::optional<QByteArray> pageToken;
    for (bool firstPage = true;; firstPage = false) {
        LegacyFavoriteCloudSource::Page page;
        bool noZone = false;
        try {
            QCoro::Task<LegacyFavoriteCloudSource::Page> fetching = source_->fetchPage(pageToken);
            page = co_await std::move(fetching);
        } catch (const Platform::LegacyCloudError& error) {
            // A missing zone means "nothing there" only on the first page. Later on it is
            // rethrown, since returning an empty list would drop the records already read and let
            // the recovery be recorded as complete.
            if (!firstPage || error.code() != Platform::LegacyCloudError::kZoneNotFound) throw;
            // The caller treats the resulting empty list as a success, so the key is recorded and
            // the zone is not asked for again under it.
            noZone = true;
        }
        // The zone was never made: there is nothing to recover.
        if (noZone) co_return QList<LegacyFavoriteSnapshot>{};
        for (Platform::LegacyCloudRecord& record : page.records) {
            // Copied out because the record itself is moved from in the next call.
            const QString name = record.recordName;
            records.insert_or_assign(name, std::move(record));
        }
        // Applied after the page's records, so a name listed in both ends up removed. Erasing a
        // name that was not read does nothing.
        for (const QString& name : page.deletions) records.erase(name);
        if (!page.moreComing) break;
        token.throwIfCancelled();
        pageToken = page.token;
    }
    QList<LegacyFavoriteSnapshot> snapshots;
    // Conversion waits until all pages are merged, so a malformed record that a later page
    // replaced or deleted cannot fail the recovery. The map's order makes the snapshots come out
    // sorted by record name.
    for (const auto& [name, record] : records)
        if (record.recordType == kFavoriteRecordType) snapshots.push_back(snapshot(record));
    co_return snapshots;
}

LegacyFavoriteSnapshot LegacyFavoriteMigration::snapshot(const Platform::LegacyCloudRecord& record)
{
    const qint64* wallpaperId = fieldOf<qint64>(record, QStringLiteral("wallpaperID"));
    const Platform::Timestamp* createdAt = fieldOf<Platform::Timestamp>(record, QStringLiteral("favoriteCreatedAt"));
    const bool* isDeleted = fieldOf<bool>(record, QStringLiteral("isDeleted"));
    // The id must be above zero, and the deletion flag must be present: a record without it is
    // refused, not taken as live.
    if (!wallpaperId || *wallpaperId <= 0 || !createdAt || !isDeleted) throw LegacyFavoriteMigrationError::invalidRecord();

    QList<ThumbnailPayload> payloads;
    // The order sets the preference within one thumbnail size: "zarnWallpaperPayload" is tried
    // before "wallpaperPayload".
    for (const QString& field : {QStringLiteral("zarnWallpaperPayload"), QStringLiteral("wallpaperPayload")})
        if (const QByteArray* bytes = fieldOf<QByteArray>(record, field))
            if (auto payload = thumbnailPayload(*bytes)) payloads.push_back(*payload);
    QString thumbnail;
    // Size outranks source: the medium thumbnails of both payloads are tried before a small one.
    // If the first payload has only small "s1" and the second has medium "m2", the result is "m2".
    // Empty strings count as missing.
    for (const ThumbnailPayload& payload : payloads)
        if (thumbnail.isEmpty() && payload.mediumThumbnail && !payload.mediumThumbnail->isEmpty())
            thumbnail = *payload.mediumThumbnail;
    for (const ThumbnailPayload& payload : payloads)
        if (thumbnail.isEmpty() && payload.smallThumbnail && !payload.smallThumbnail->isEmpty())
            thumbnail = *payload.smallThumbnail;
    // A deleted record may go on with an empty thumbnail, so that the deletion still reaches the
    // import.
    if (thumbnail.isEmpty() && !*isDeleted) throw LegacyFavoriteMigrationError::missingThumbnail();
    return {.wallpaperId = *wallpaperId, .mediumThumbnail = thumbnail, .createdAt = *createdAt, .isDeleted = *isDeleted};
}

}  // namespace ZarnKit
