#include "ModelContainer.h"

#include "FavoriteStoreError.h"
#include "SchemaV1.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace ZarnKit {

namespace {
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

// Removes a connection name once the last handle to it is gone.
void discard(QSqlDatabase& database)
{
    const QString name = database.connectionName();
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}
}  // namespace

std::shared_ptr<ModelContainer> ModelContainer::onDisk(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FavoriteStoreError(QStringLiteral("Cannot make the folder of the favourites store"), folder);
    std::shared_ptr<ModelContainer> container(new ModelContainer(QFileInfo(path).absoluteFilePath(), false));
    QSqlDatabase database = container->connect(uniqueName(QStringLiteral("zarn-favorites-setup")));
    try {
        // WAL lets a second connection (another process) read while one writes.
        QSqlQuery mode = run(database, QStringLiteral("PRAGMA journal_mode=WAL"),
                             QStringLiteral("Cannot switch the favourites store to WAL"));
        if (!mode.next() || mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            throw FavoriteStoreError(QStringLiteral("Cannot switch the favourites store to WAL"),
                                     QStringLiteral("the journal mode stays ") + mode.value(0).toString());
        mode.finish();
        container->createSchema(database);
    } catch (...) {
        discard(database);
        throw;
    }
    discard(database);
    return container;
}

std::shared_ptr<ModelContainer> ModelContainer::inMemory(const QString& name)
{
    const QString uri = QStringLiteral("file:%1?mode=memory&cache=shared").arg(uniqueName(QStringLiteral("zarn-") + name));
    std::shared_ptr<ModelContainer> container(new ModelContainer(uri, true));
    container->keeperConnection_ = uniqueName(QStringLiteral("zarn-favorites-keeper"));
    QSqlDatabase keeper = container->connect(container->keeperConnection_);
    container->createSchema(keeper);
    return container;
}

ModelContainer::ModelContainer(QString databaseName, bool inMemory)
    : databaseName_(std::move(databaseName)), inMemory_(inMemory)
{
}

ModelContainer::~ModelContainer()
{
    if (keeperConnection_.isEmpty()) return;
    {
        QSqlDatabase keeper = QSqlDatabase::database(keeperConnection_, false);
        keeper.close();
    }
    QSqlDatabase::removeDatabase(keeperConnection_);
}

QSqlDatabase ModelContainer::connect(const QString& connectionName) const
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(databaseName_);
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

void ModelContainer::createSchema(QSqlDatabase& database) const
{
    const QString action = QStringLiteral("Cannot create the favourites store's schema");
    const auto storedVersion = [&] {
        QSqlQuery version = run(database, QStringLiteral("PRAGMA user_version"), action);
        const int stored = version.next() ? version.value(0).toInt() : 0;
        if (stored > SchemaV1::storedVersion)
            throw FavoriteStoreError(action, QStringLiteral("the store has schema version %1, newer than %2")
                                                 .arg(stored)
                                                 .arg(SchemaV1::storedVersion));
        return stored;
    };
    // A store in use by another process is only read here, never locked.
    if (storedVersion() == SchemaV1::storedVersion) return;
    // IMMEDIATE: two processes that open a new store at once create it once.
    run(database, QStringLiteral("BEGIN IMMEDIATE"), action);
    try {
        if (storedVersion() < SchemaV1::storedVersion) {
            for (const QString& statement : SchemaV1::createStatements()) run(database, statement, action);
            run(database, QStringLiteral("PRAGMA user_version = %1").arg(SchemaV1::storedVersion), action);
        }
        run(database, QStringLiteral("COMMIT"), action);
    } catch (...) {
        QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

}  // namespace ZarnKit
