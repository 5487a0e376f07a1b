#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

namespace ZarnKit {

// The favourites store: one SQLite database holding SchemaV1, on disk (in WAL
// mode, so other connections read while one writes) or in memory. Creating a
// container opens the database, creates the schema or checks its version; the
// container is then safe to share. Records are read and written only through
// connections made with `connect()`, each used on the thread that made it.
class ModelContainer {
public:
    // Opens or creates the store file at `path` (its folder is made when
    // missing). Throws FavoriteStoreError.
    static std::shared_ptr<ModelContainer> onDisk(const QString& path);
    // A new empty store that lives in memory until the container is destroyed.
    // Throws FavoriteStoreError.
    static std::shared_ptr<ModelContainer> inMemory(const QString& name);

    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    bool isStoredInMemoryOnly() const { return inMemory_; }
    // The file of an on-disk store; empty for one in memory.
    QString path() const { return inMemory_ ? QString() : databaseName_; }

    // A new open connection under `connectionName`, for the calling thread.
    // The caller closes it and removes the name on that thread. Throws
    // FavoriteStoreError.
    QSqlDatabase connect(const QString& connectionName) const;

private:
    ModelContainer(QString databaseName, bool inMemory);
    void createSchema(QSqlDatabase& database) const;

    QString databaseName_;
    bool inMemory_;
    // An in-memory database lasts while one connection to it is open.
    QString keeperConnection_;
};

}  // namespace ZarnKit
