/*
 * Keeps a catalogue server's favourites in SQLite between runs. At start the whole table is read
 * into the server's memory; after that, data flows the other way, through a hook that writes
 * changed rows. An older JSON file can be imported first: this has to happen before
 * keepFavoritesIn reads the store, or the server will not see its rows. Failures while opening,
 * reading or importing throw, while a failed write is reported by a false result. The store is
 * reached through a named Qt connection, looked up anew for each operation.
 */
#include "LocalFavorites.h"

#include "CatalogueServer.h"

#include "Platform/UtcZone.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <stdexcept>

namespace ZarnTesting {

namespace {

QDateTime dateOf(const QJsonValue& value) { return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC(); }

// Dates are kept as milliseconds since the epoch, the precision of the routes' texts.
QDateTime dateOf(const QVariant& value) { return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Platform::utc()); }

// The key of user and wallpaper is what lets keep() replace a row instead of adding a second one.
const QString kSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS favorites ("
    " userId TEXT NOT NULL, wallpaperId INTEGER NOT NULL, isDeleted INTEGER NOT NULL,"
    " createdAt INTEGER NOT NULL, updatedAt INTEGER NOT NULL, receivedAt INTEGER NOT NULL,"
    " PRIMARY KEY (userId, wallpaperId)) WITHOUT ROWID");

std::runtime_error failure(const QString& what, const QSqlError& error)
{
    return std::runtime_error((what + QStringLiteral(": ") + error.text()).toStdString());
}

// The table of the JSON favourites file of earlier versions at `path`, which exists.
FavoriteTable readFavoriteFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Checked before any row is built, so a damaged file throws and leaves the store untouched.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error(path.toStdString() + " holds no favourites");
    FavoriteTable table;
    const QJsonObject users = document.object();
    for (auto user = users.begin(); user != users.end(); ++user) {
        QMap<qint64, StoredFavorite>& favorites = table[user.key()];
        for (const QJsonValue& value : user.value().toArray()) {
            const QJsonObject item = value.toObject();
            // When a user's array names a wallpaper twice, the later item wins.
            favorites.insert(item.value(QStringLiteral("wallpaperId")).toInteger(),
                             {.isDeleted = item.value(QStringLiteral("isDeleted")).toBool(),
                              .createdAt = dateOf(item.value(QStringLiteral("createdAt"))),
                              .updatedAt = dateOf(item.value(QStringLiteral("updatedAt"))),
                              .receivedAt = dateOf(item.value(QStringLiteral("receivedAt")))});
        }
    }
    return table;
}

// The first three wallpapers of `catalogue`, added a second apart before `now`.
QMap<qint64, StoredFavorite> firstFavorites(const Catalogue& catalogue, const QDateTime& now)
{
    QMap<qint64, StoredFavorite> favorites;
    const QList<QJsonObject>& wallpapers = catalogue.wallpapers();
    for (qsizetype i = 0; i < std::min<qsizetype>(3, wallpapers.size()); ++i) {
        // The three dates are 3, 2 and 1 seconds before now, so they differ and the third
        // wallpaper is the latest added.
        const QDateTime added = now.addSecs(i - 3);
        favorites.insert(wallpapers[i].value(QStringLiteral("id")).toInteger(),
                         {.createdAt = added, .updatedAt = added, .receivedAt = now});
    }
    return favorites;
}

}  // namespace

// The object's address makes the connection name unique among living stores, as Qt's connection
// names are shared by the whole process.
LocalFavoriteStore::LocalFavoriteStore(const QString& path)
    : connection_(QStringLiteral("zarn-local-favorites-%1").arg(quintptr(this)))
{
    // SQLite makes its journal files with the database's mode.
    QFile file(path);
    // The file is made empty and restricted before SQLite opens it; SQLite takes an empty file as
    // a new database. The mode of an existing file is left alone.
    if (!file.exists() && (!file.open(QIODevice::WriteOnly) ||
                           !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)))
        throw std::runtime_error("cannot make " + path.toStdString());
    file.close();
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    database.setDatabaseName(path);
    if (!database.open()) {
        // The error is copied first, since the handle must be dropped before removeDatabase, which
        // expects no handle to be in use.
        const QSqlError error = database.lastError();
        database = {};
        QSqlDatabase::removeDatabase(connection_);
        throw failure(QStringLiteral("cannot open ") + path, error);
    }
    // SQLite reads the file's content only when the first statement runs, so a file that is no
    // database shows up here. The destructor does not run after a throwing constructor, hence the
    // cleanup below.
    try {
        execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        execute(kSchema);
    } catch (...) {
        database.close();
        database = {};
        QSqlDatabase::removeDatabase(connection_);
        throw;
    }
}

LocalFavoriteStore::~LocalFavoriteStore()
{
    // The handle is a temporary that is gone by the next statement, as removeDatabase needs.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

void LocalFavoriteStore::execute(const QString& statement) const
{
    // The false argument means that a closed connection is not reopened by the lookup.
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(statement)) throw failure(statement, query.lastError());
}

FavoriteTable LocalFavoriteStore::read() const
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // Must be set before exec; it spares Qt from caching rows that are read only once.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT userId, wallpaperId, isDeleted, createdAt, updatedAt, receivedAt FROM favorites")))
        throw failure(QStringLiteral("cannot read the favourites"), query.lastError());
    FavoriteTable table;
    while (query.next())
        table[query.value(0).toString()].insert(query.value(1).toLongLong(),
                                                {.isDeleted = query.value(2).toBool(),
                                                 .createdAt = dateOf(query.value(3)),
                                                 .updatedAt = dateOf(query.value(4)),
                                                 .receivedAt = dateOf(query.value(5))});
    return table;
}

bool LocalFavoriteStore::keep(const QString& user, const QMap<qint64, StoredFavorite>& rows)
{
    QSqlDatabase database = QSqlDatabase::database(connection_, false);
    // All rows are written or none: the first failing row ends the loop and rolls back those
    // before it.
    if (!database.transaction()) return false;
    {
        // The block ends the query before the commit, so that no statement is still active on the
        // connection.
        QSqlQuery query(database);
        bool written = query.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO favorites (userId, wallpaperId, isDeleted, createdAt, updatedAt, receivedAt)"
            " VALUES (?, ?, ?, ?, ?, ?)"));
        for (auto row = rows.cbegin(); written && row != rows.cend(); ++row) {
            // Positions follow the column list of the INSERT; a change to one needs the same
            // change to the other.
            query.bindValue(0, user);
            query.bindValue(1, row.key());
            query.bindValue(2, row->isDeleted ? 1 : 0);
            query.bindValue(3, row->createdAt.toMSecsSinceEpoch());
            query.bindValue(4, row->updatedAt.toMSecsSinceEpoch());
            query.bindValue(5, row->receivedAt.toMSecsSinceEpoch());
            written = query.exec();
        }
        if (!written) {
            query.finish();
            database.rollback();
            return false;
        }
    }
    return database.commit();
}

void LocalFavoriteStore::importFavoriteFile(const QString& path)
{
    if (!QFile::exists(path)) return;
    const FavoriteTable table = readFavoriteFile(path);
    // One transaction a user, all committed before the file is renamed. A run that stops in
    // between finds the file again next time and writes the same keys over.
    for (auto user = table.cbegin(); user != table.cend(); ++user)
        if (!keep(user.key(), *user)) throw std::runtime_error("cannot take in the favourites of " + path.toStdString());
    const QString aside = path + QStringLiteral(".imported");
    // QFile::rename does not overwrite, so a file left by an earlier import has to go first.
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) throw std::runtime_error("cannot move " + path.toStdString() + " aside");
}

void keepFavoritesIn(CatalogueServer& server, LocalFavoriteStore& store)
{
    // Replaces what the server had in memory, so call this before it takes requests.
    server.favorites() = store.read();
    // The hook holds a reference: the store must live as long as the server can call it. A failed
    // write is only printed, so that change is missing from the database.
    server.favoriteHooks().changed = [&store](const QString& user, const QMap<qint64, StoredFavorite>& rows) {
        if (!store.keep(user, rows))
            std::fprintf(stderr, "zarn-catalogue-server: cannot keep the favourites of %s\n", qPrintable(user));
    };
}

void welcomeWithFirstFavorites(CatalogueServer& server)
{
    server.favoriteHooks().welcome = [&catalogue = server.catalogue()](QMap<qint64, StoredFavorite>& favorites) {
        // The time is taken when the hook runs, so the dates lie just before the user's first
        // visit and not before the server's start.
        favorites = firstFavorites(catalogue, QDateTime::currentDateTimeUtc());
    };
}

}  // namespace ZarnTesting
