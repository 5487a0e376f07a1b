#pragma once

#include "ZarnFavorite.h"

#include "Platform/Timestamp.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace ZarnKit {

class ModelContainer;

// One connection to a favourites store and the queries of the data actor,
// used on the thread that made it. Every value is a bound parameter. Throws
// FavoriteStoreError.
class FavoriteStoreSession {
public:
    // Once `stop` reads true (the store is closing), each further statement
    // throws instead of running, so a long change rolls back and ends soon.
    FavoriteStoreSession(const ModelContainer& container, const QString& connectionName,
                         const std::atomic<bool>* stop = nullptr);
    ~FavoriteStoreSession();
    FavoriteStoreSession(const FavoriteStoreSession&) = delete;
    FavoriteStoreSession& operator=(const FavoriteStoreSession&) = delete;

    // Runs `change` in one write transaction. It returns whether it changed
    // anything: only then is the transaction committed. A throw, or a failed
    // commit, rolls every change of it back and is rethrown.
    bool transaction(const std::function<bool()>& change);

    // Owner equals U: an absent U selects the anonymous records.
    // Of U, newest `updatedAt` first; tombstones only when asked.
    QList<SchemaV1::ZarnFavorite> favorites(const std::optional<QString>& userId, bool includeSoftDeleted);
    // Of U changed strictly after `after`, newest first, tombstones included.
    QList<SchemaV1::ZarnFavorite> changes(const std::optional<QString>& userId, Platform::Timestamp after);
    // The record of U for W, a tombstone too.
    std::optional<SchemaV1::ZarnFavorite> favorite(qint64 wallpaperId, const std::optional<QString>& userId);
    // Not tombstones, whatever the owner.
    QList<SchemaV1::ZarnFavorite> visibleRecords(qint64 wallpaperId);
    // Every record without an owner, tombstones included, in storage order.
    QList<SchemaV1::ZarnFavorite> anonymousRecords();
    // Every record of every owner, in storage order.
    QList<SchemaV1::ZarnFavorite> allRecords();

    // Stores a new record and sets its `id`.
    void insert(SchemaV1::ZarnFavorite& record);
    // Writes every field of a stored record.
    void update(const SchemaV1::ZarnFavorite& record);
    void remove(qint64 id);

private:
    QSqlQuery& prepared(const QString& statement);
    void throwIfStopping(const QString& action) const;
    void execute(QSqlQuery& query, const QString& action);
    QList<SchemaV1::ZarnFavorite> fetch(QSqlQuery& query, const QString& action);
    static void throwIfUnread(QSqlQuery& query, const QString& action);
    void command(const QString& statement, const QString& action);

    QSqlDatabase database_;
    QHash<QString, QSqlQuery> statements_;
    const std::atomic<bool>* stop_;
};

}  // namespace ZarnKit
