/*
 * Opens the favourites store and hands out SQLite connections to it. For a store on disk,
 * `onDisk()` and `connect()` go through `prepareLocked()`, which sets up WAL and the schema on a
 * short-lived connection and, when that reports damage, renames the store's files and sets up once
 * more. `replaceDamaged()` takes the same path for damage found later. `ready_` and `generation_`
 * change with `mutex_` held once the container is shared. A store in memory skips all this and
 * lives through one keeper connection.
 */
#include "ModelContainer.h"

#include "FavoriteStoreError.h"
#include "SchemaV1.h"

#include "ZarnKit/Logging.h"

#include "Platform/KeptAside.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace ZarnKit {

namespace {
// Qt's connection names are shared by the whole process, and adding a name twice replaces the
// earlier connection. One atomic counter serves every prefix: if one call ends in "-1", the next
// ends in "-2", whatever its prefix.
QString uniqueName(const QString& prefix)
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("%1-%2").arg(prefix).arg(++counter);
}

QSqlQuery run(QSqlDatabase& database, const QString& statement, const QString& action)
{
    QSqlQuery query(database);
    if (!query.exec(statement)) throw FavoriteStoreError(action, query.lastError());
    return query;
}

// The first row of a statement's answer; a row SQLite fails to read throws.
QVariant firstValue(QSqlQuery& query, const QString& action)
{
    // No row and no error gives an invalid QVariant, which `createSchema()` reads as version 0.
    if (query.next()) return query.value(0);
    if (query.lastError().isValid()) throw FavoriteStoreError(action, query.lastError());
    return {};
}

// Removes a connection name once the last handle to it is gone.
void discard(QSqlDatabase& database)
{
    // The name is read first because the reset handle no longer has one. The reset goes through
    // the reference and so empties the caller's handle, which `removeDatabase()` needs.
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// SQLite's files of the store at `path`, each with the name it has beside a
// copy of the store at `copy`: the journal first, so that a store never stays
// without its journal while a fresh one would find the old journal beside it.
QList<std::pair<QString, QString>> storeFiles(const QString& path, const QString& copy)
{
    // SQLite looks for a journal under the database's own name plus "-wal", so the kept copy can
    // still be opened together with its changes.
    return {{path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")},
            {path + QStringLiteral("-shm"), copy + QStringLiteral("-shm")},
            {path, copy}};
}
}  // namespace

std::shared_ptr<ModelContainer> ModelContainer::onDisk(const QString& path, std::function<void()> replaced)
{
    // The absolute path keeps the store in place if the working directory changes later.
    std::shared_ptr<ModelContainer> container(
        new ModelContainer(QFileInfo(path).absoluteFilePath(), false, std::move(replaced)));
    std::lock_guard lock(container->mutex_);
    container->prepareLocked();
    return container;
}

std::shared_ptr<ModelContainer> ModelContainer::inMemory(const QString& name)
{
    // Shared-cache memory databases with equal names are one database within a process. The
    // counter in the name keeps two containers made with the same `name` apart.
    const QString uri = QStringLiteral("file:%1?mode=memory&cache=shared").arg(uniqueName(QStringLiteral("zarn-") + name));
    std::shared_ptr<ModelContainer> container(new ModelContainer(uri, true, {}));
    // Stored before the open, so that the destructor also closes and removes the keeper when
    // `createSchema()` throws.
    container->keeperConnection_ = uniqueName(QStringLiteral("zarn-favorites-keeper"));
    QSqlDatabase keeper = container->open(container->keeperConnection_);
    container->createSchema(keeper);
    container->ready_ = true;
    return container;
}

ModelContainer::ModelContainer(QString databaseName, bool inMemory, std::function<void()> replaced)
    : databaseName_(std::move(databaseName)), inMemory_(inMemory), replaced_(std::move(replaced))
{
}

ModelContainer::~ModelContainer()
{
    if (keeperConnection_.isEmpty()) return;
    {
        // `false` keeps Qt from reopening the connection just to close it. The inner scope ends
        // the handle before the name is removed.
        QSqlDatabase keeper = QSqlDatabase::database(keeperConnection_, false);
        keeper.close();
    }
    QSqlDatabase::removeDatabase(keeperConnection_);
}

QSqlDatabase ModelContainer::connect(const QString& connectionName) const
{
    if (!inMemory_) {
        // A replacement that could not make its fresh store left none.
        std::lock_guard lock(mutex_);
        prepareLocked();
    }
    // Runs without the lock: `open()` reads only members that stay fixed after construction.
    return open(connectionName);
}

QSqlDatabase ModelContainer::open(const QString& connectionName) const
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(databaseName_);
    // The URI option makes SQLite read the "file:" name with its parameters. The timeout lets a
    // statement wait up to 5000 ms for another connection's lock before it fails as busy.
    database.setConnectOptions(inMemory_ ? QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000")
                                         : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!database.open()) {
        const QSqlError error = database.lastError();
        discard(database);
        throw FavoriteStoreError(QStringLiteral("Cannot open the favourites store"), error);
    }
    if (!inMemory_) {
        // In WAL mode NORMAL loses no committed change when the program stops.
        QSqlQuery query(database);
        query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return database;
}

void ModelContainer::replaceDamaged(quint64 generation, const FavoriteStoreError& damage)
{
    std::lock_guard lock(mutex_);
    // Two connections made at generation 0 may both report damage. The first report moves the
    // count to 1; the second still carries 0 and returns here, so the fresh store stays.
    if (inMemory_ || generation != generation_.load()) return;
    keepAsideLocked(damage);
    prepareLocked();
}

void ModelContainer::prepareLocked() const
{
    if (ready_) return;
    const QString folder = QFileInfo(databaseName_).absolutePath();
    if (!QDir().mkpath(folder))
        throw FavoriteStoreError(QStringLiteral("Cannot make the folder of the favourites store"), folder);
    try {
        setUpLocked();
    } catch (const FavoriteStoreError& error) {
        // Other failures, such as a missing permission, leave the store where it is. The second
        // set-up is not guarded: if it throws, `ready_` stays false and the next `connect()` tries
        // again.
        if (!error.isDamaged()) throw;
        keepAsideLocked(error);
        setUpLocked();
    }
    ready_ = true;
}

void ModelContainer::setUpLocked() const
{
    const QFileInfo file(databaseName_);
    // The last argument marks this as damage, so `prepareLocked()` moves the obstacle aside like a
    // broken store.
    if (file.exists() && !file.isFile())
        throw FavoriteStoreError(QStringLiteral("Cannot open the favourites store"),
                                 QStringLiteral("its place is taken by something that is not a file"), true);
    QSqlDatabase database = open(uniqueName(QStringLiteral("zarn-favorites-setup")));
    try {
        // WAL lets a second connection (another process) read while one writes.
        QSqlQuery mode = run(database, QStringLiteral("PRAGMA journal_mode=WAL"),
                             QStringLiteral("Cannot switch the favourites store to WAL"));
        const QString journal = firstValue(mode, QStringLiteral("Cannot switch the favourites store to WAL")).toString();
        if (journal.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            throw FavoriteStoreError(QStringLiteral("Cannot switch the favourites store to WAL"),
                                     QStringLiteral("the journal mode stays ") + journal);
        mode.finish();
        createSchema(database);
    } catch (...) {
        // Closed before the exception leaves, so this connection no longer holds the files when
        // `keepAsideLocked()` renames them.
        discard(database);
        throw;
    }
    discard(database);
}

void ModelContainer::keepAsideLocked(const FavoriteStoreError& damage) const
{
    // Cleared before the renames: if one fails, the next `connect()` goes through the set-up
    // again.
    ready_ = false;
    const QString keptAs = Platform::keptAsidePath(databaseName_);
    for (const auto& [from, to] : storeFiles(databaseName_, keptAs)) {
        // `exists()` follows links, so a link with no target counts as missing; the second test
        // has it moved as well.
        if (!QFileInfo::exists(from) && !QFileInfo(from).isSymLink()) continue;
        if (!QDir().rename(from, to))
            throw FavoriteStoreError(QStringLiteral("Cannot keep the damaged favourites store aside"),
                                     QStringLiteral("%1 cannot be renamed to %2 (%3)").arg(from, to, damage.describe()));
    }
    ++generation_;
    clog(LogLevel::error, QStringLiteral("Favourites store %1 cannot be used (%2); kept it as %3 and made a fresh one")
                              .arg(databaseName_, damage.describe(), keptAs));
    // Runs with `mutex_` held, so the callback must not call `connect()` or `replaceDamaged()` on
    // this container. `generation()` takes no lock and already gives the new count.
    if (replaced_) replaced_();
}

void ModelContainer::createSchema(QSqlDatabase& database) const
{
    const QString action = QStringLiteral("Cannot create the favourites store's schema");
    const auto storedVersion = [&] {
        QSqlQuery version = run(database, QStringLiteral("PRAGMA user_version"), action);
        const int stored = firstValue(version, action).toInt();
        if (stored > SchemaV1::storedVersion)
            throw FavoriteStoreError(action,
                                     QStringLiteral("the store has schema version %1, newer than %2")
                                         .arg(stored)
                                         .arg(SchemaV1::storedVersion),
                                     true);
        return stored;
    };
    // A store in use by another process is only read here, never locked.
    if (storedVersion() == SchemaV1::storedVersion) return;
    // IMMEDIATE: two processes that open a new store at once create it once.
    run(database, QStringLiteral("BEGIN IMMEDIATE"), action);
    try {
        // Read again under the write lock, because another process may have created the schema
        // since the first read. A new file has version 0, so 0 < 1 creates the tables.
        if (storedVersion() < SchemaV1::storedVersion) {
            for (const QString& statement : SchemaV1::createStatements()) run(database, statement, action);
            run(database, QStringLiteral("PRAGMA user_version = %1").arg(SchemaV1::storedVersion), action);
        }
        run(database, QStringLiteral("COMMIT"), action);
    } catch (...) {
        // The result is ignored so that the first error is the one that reaches the caller.
        QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

}  // namespace ZarnKit
