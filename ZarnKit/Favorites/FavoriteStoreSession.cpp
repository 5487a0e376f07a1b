/*
 * Turns favourite records into bound SQL parameters and table rows back into records, over one
 * SQLite connection. A query takes its cached statement from prepared(), binds its values, and
 * runs through execute() or fetch(), which turn driver errors into FavoriteStoreError and stop
 * early once the shared flag is set. The writing methods open no transaction of their own, so
 * several changes become one unit only when called inside transaction(). BEGIN, COMMIT and
 * ROLLBACK bypass the statement cache.
 */
#include "FavoriteStoreSession.h"

#include "FavoriteStoreError.h"
#include "ModelContainer.h"

#include <QSqlError>
#include <QVariant>

namespace ZarnKit {

using SchemaV1::ZarnFavorite;

namespace {
// record() reads these by position, so a change of order here must be made there too.
const QString kColumns =
    QStringLiteral("id, wallpaperId, userId, uuid, createdAt, updatedAt, isSoftDeleted, wallpaperMediumThumbnail");

QString selectWhere(const QString& condition)
{
    return QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM favorites WHERE ") + condition;
}

// NULL for the anonymous owner; a present id stays a text, even an empty one.
QVariant owner(const std::optional<QString>& userId)
{
    // A null QVariant is bound as NULL, which `userId IS ?` matches; with `=` a NULL would match
    // no row.
    if (!userId) return QVariant(QMetaType::fromType<QString>());
    // A null QString would also be bound as NULL and so turn this owner's record into an anonymous
    // one.
    return QVariant(userId->isNull() ? QStringLiteral("") : *userId);
}

QVariant microseconds(Platform::Timestamp time) { return QVariant::fromValue<qint64>(time.microsecondsSince1970()); }

// Positions follow kColumns: 0 is the id, 1 the wallpaper, 7 the thumbnail. A NULL userId gives an
// absent owner and an empty text a present one, the reverse of owner().
ZarnFavorite record(const QSqlQuery& query)
{
    const QVariant userId = query.value(2);
    ZarnFavorite favorite(query.value(1).toLongLong(), query.value(7).toString(),
                          userId.isNull() ? std::nullopt : std::optional<QString>(userId.toString()),
                          QUuid::fromString(query.value(3).toString()),
                          Platform::Timestamp::fromMicroseconds(query.value(4).toLongLong()),
                          Platform::Timestamp::fromMicroseconds(query.value(5).toLongLong()), query.value(6).toLongLong() != 0);
    favorite.id = query.value(0).toLongLong();
    return favorite;
}

// The seven fields, in the column order of the INSERT and UPDATE statements.
void bindFields(QSqlQuery& query, const ZarnFavorite& favorite)
{
    query.bindValue(0, favorite.wallpaperId);
    query.bindValue(1, owner(favorite.userId));
    query.bindValue(2, favorite.uuid.toString(QUuid::WithoutBraces));
    query.bindValue(3, microseconds(favorite.createdAt));
    query.bindValue(4, microseconds(favorite.updatedAt));
    query.bindValue(5, favorite.isSoftDeleted ? 1 : 0);
    query.bindValue(6, favorite.wallpaperMediumThumbnail.isNull() ? QStringLiteral("") : favorite.wallpaperMediumThumbnail);
}

const QString kReadAction = QStringLiteral("Cannot read the favourites");
const QString kWriteAction = QStringLiteral("Cannot save the favourites");
}  // namespace

FavoriteStoreSession::FavoriteStoreSession(const ModelContainer& container, const QString& connectionName,
                                           const std::atomic<bool>* stop)
    : database_(container.connect(connectionName)), stop_(stop)
{
}

FavoriteStoreSession::~FavoriteStoreSession()
{
    // The name is read first because the handle loses it below. Statements and handle must be gone
    // before removeDatabase(), which otherwise finds the connection still in use.
    const QString name = database_.connectionName();
    statements_.clear();
    database_.close();
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool FavoriteStoreSession::transaction(const std::function<bool()>& change)
{
    // IMMEDIATE takes the write lock at once, so a reader elsewhere never
    // makes this transaction fail half-way when it starts writing.
    command(QStringLiteral("BEGIN IMMEDIATE"), kWriteAction);
    try {
        // False means nothing worth keeping: the rollback ends the transaction and frees the write
        // lock. A failure of this ROLLBACK or of the COMMIT lands in the catch block like a throw
        // from `change`.
        if (!change()) {
            command(QStringLiteral("ROLLBACK"), kWriteAction);
            return false;
        }
        command(QStringLiteral("COMMIT"), kWriteAction);
        return true;
    } catch (...) {
        // A throw in the middle of fetch() can leave a statement active with rows unread;
        // finishing them all lets go of their cursors before the rollback.
        for (QSqlQuery& query : statements_) query.finish();
        // A failed COMMIT may or may not have ended the transaction already;
        // a ROLLBACK without one only fails.
        QSqlQuery rollback(database_);
        // The result is ignored and command() avoided, so that a failing rollback cannot replace
        // the exception being rethrown.
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QList<ZarnFavorite> FavoriteStoreSession::favorites(const std::optional<QString>& userId, bool includeSoftDeleted)
{
    // The two texts differ, so each gets its own entry in the statement cache.
    QSqlQuery& query = prepared(includeSoftDeleted
                                    ? selectWhere(QStringLiteral("userId IS ? ORDER BY updatedAt DESC"))
                                    : selectWhere(QStringLiteral("userId IS ? AND isSoftDeleted = 0 ORDER BY updatedAt DESC")));
    query.bindValue(0, owner(userId));
    return fetch(query, kReadAction);
}

QList<ZarnFavorite> FavoriteStoreSession::changes(const std::optional<QString>& userId, Platform::Timestamp after)
{
    // The bound is strict: with `after` at 1000 microseconds, a record stamped 1000 is left out
    // and one stamped 1001 is returned.
    QSqlQuery& query = prepared(selectWhere(QStringLiteral("userId IS ? AND updatedAt > ? ORDER BY updatedAt DESC")));
    query.bindValue(0, owner(userId));
    query.bindValue(1, microseconds(after));
    return fetch(query, kReadAction);
}

std::optional<ZarnFavorite> FavoriteStoreSession::favorite(qint64 wallpaperId, const std::optional<QString>& userId)
{
    QSqlQuery& query = prepared(selectWhere(QStringLiteral("userId IS ? AND wallpaperId = ? LIMIT 1")));
    query.bindValue(0, owner(userId));
    query.bindValue(1, wallpaperId);
    execute(query, kReadAction);
    std::optional<ZarnFavorite> found;
    // No row means either no such record, which gives an empty result, or a failed read, which
    // throws.
    if (query.next()) found = record(query);
    else throwIfUnread(query, kReadAction);
    query.finish();
    return found;
}

QList<ZarnFavorite> FavoriteStoreSession::visibleRecords(qint64 wallpaperId)
{
    QSqlQuery& query = prepared(selectWhere(QStringLiteral("wallpaperId = ? AND isSoftDeleted = 0")));
    query.bindValue(0, wallpaperId);
    return fetch(query, kReadAction);
}

QList<ZarnFavorite> FavoriteStoreSession::anonymousRecords()
{
    QSqlQuery& query = prepared(selectWhere(QStringLiteral("userId IS NULL ORDER BY id")));
    return fetch(query, kReadAction);
}

QList<ZarnFavorite> FavoriteStoreSession::allRecords()
{
    QSqlQuery& query = prepared(QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM favorites ORDER BY id"));
    return fetch(query, kReadAction);
}

void FavoriteStoreSession::insert(ZarnFavorite& favorite)
{
    QSqlQuery& query = prepared(
        QStringLiteral("INSERT INTO favorites (wallpaperId, userId, uuid, createdAt, updatedAt, isSoftDeleted, "
                       "wallpaperMediumThumbnail) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    bindFields(query, favorite);
    execute(query, kWriteAction);
    // The new id must be read before finish(), which makes the query inactive.
    favorite.id = query.lastInsertId().toLongLong();
    query.finish();
}

void FavoriteStoreSession::update(const ZarnFavorite& favorite)
{
    QSqlQuery& query = prepared(
        QStringLiteral("UPDATE favorites SET wallpaperId = ?, userId = ?, uuid = ?, createdAt = ?, updatedAt = ?, "
                       "isSoftDeleted = ?, wallpaperMediumThumbnail = ? WHERE id = ?"));
    bindFields(query, favorite);
    // Index 7 is the eighth placeholder, after the seven set by bindFields(). An id that matches
    // no row changes nothing and raises no error.
    query.bindValue(7, favorite.id);
    execute(query, kWriteAction);
    query.finish();
}

void FavoriteStoreSession::remove(qint64 id)
{
    QSqlQuery& query = prepared(QStringLiteral("DELETE FROM favorites WHERE id = ?"));
    query.bindValue(0, id);
    execute(query, kWriteAction);
    query.finish();
}

// Returns a reference into the hash, which a later insertion may invalidate. Finish with one
// statement before asking for another.
QSqlQuery& FavoriteStoreSession::prepared(const QString& statement)
{
    auto found = statements_.find(statement);
    if (found != statements_.end()) return *found;
    QSqlQuery query(database_);
    // Rows are read once from first to last, so Qt need not keep those already passed.
    query.setForwardOnly(true);
    if (!query.prepare(statement)) throw FavoriteStoreError(kReadAction, query.lastError());
    return *statements_.insert(statement, std::move(query));
}

void FavoriteStoreSession::throwIfStopping(const QString& action) const
{
    if (stop_ && *stop_) throw FavoriteStoreError(action, QStringLiteral("the favourites store is closing"));
}

void FavoriteStoreSession::execute(QSqlQuery& query, const QString& action)
{
    throwIfStopping(action);
    if (!query.exec()) {
        // The error is copied first because finish() clears it on an active query.
        const QSqlError error = query.lastError();
        query.finish();
        throw FavoriteStoreError(action, error);
    }
}

QList<ZarnFavorite> FavoriteStoreSession::fetch(QSqlQuery& query, const QString& action)
{
    execute(query, action);
    QList<ZarnFavorite> found;
    while (query.next()) {
        // Checked for each row as well, so that a long result does not hold up closing.
        throwIfStopping(action);
        found.push_back(record(query));
    }
    throwIfUnread(query, action);
    query.finish();
    return found;
}

void FavoriteStoreSession::throwIfUnread(QSqlQuery& query, const QString& action)
{
    // next() is false at the end and when a row cannot be read (a damaged page).
    const QSqlError error = query.lastError();
    if (!error.isValid()) return;
    query.finish();
    throw FavoriteStoreError(action, error);
}

// Does not look at the stop flag: a change whose last statement ran before closing began can still
// commit, and a rollback is not refused.
void FavoriteStoreSession::command(const QString& statement, const QString& action)
{
    QSqlQuery query(database_);
    if (!query.exec(statement)) throw FavoriteStoreError(action, query.lastError());
}

}  // namespace ZarnKit
