#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace ZarnKit {

class FavoriteStoreError;

// The favourites store: one SQLite database holding SchemaV1, on disk (in WAL
// mode, so other connections read while one writes) or in memory. Creating a
// container opens the database, creates the schema or checks its version; the
// container is then safe to share. Records are read and written only through
// connections made with `connect()`, each used on the thread that made it.
//
// A store on disk that cannot be used (SQLite finds it damaged, it is no
// database, a newer version's, or no file at all) is never a reason to stop:
// it is kept aside as "<file>.corrupt-<time>" with its journal, the reason is
// logged, and a fresh store takes its place; `replaced` then runs, on the
// thread that replaced it. Where no store can be made (a full disk, a folder
// that cannot be written) the operation fails with the reason and the next
// one tries again.
class ModelContainer {
public:
    // Opens or creates the store file at `path` (its folder is made when
    // missing). Throws FavoriteStoreError when no store can be opened or made.
    static std::shared_ptr<ModelContainer> onDisk(const QString& path, std::function<void()> replaced = {});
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

    // How many times the store has been replaced by a fresh one; a connection
    // made before the count moved is to the store kept aside.
    quint64 generation() const { return generation_.load(); }
    // `damage`, which SQLite reported on a connection made at `generation`,
    // replaces the store (once: a report about an earlier store does nothing).
    // The caller has closed its own connection. Throws FavoriteStoreError when
    // the store cannot be kept aside or no fresh one can be made.
    void replaceDamaged(quint64 generation, const FavoriteStoreError& damage);

private:
    ModelContainer(QString databaseName, bool inMemory, std::function<void()> replaced);
    QSqlDatabase open(const QString& connectionName) const;
    // Makes the store ready for connections, replacing one that cannot be used.
    void prepareLocked() const;
    void setUpLocked() const;
    void keepAsideLocked(const FavoriteStoreError& damage) const;
    void createSchema(QSqlDatabase& database) const;

    QString databaseName_;
    bool inMemory_;
    std::function<void()> replaced_;
    mutable std::mutex mutex_;
    mutable bool ready_ = false;
    mutable std::atomic<quint64> generation_ = 0;
    // An in-memory database lasts while one connection to it is open.
    QString keeperConnection_;
};

}  // namespace ZarnKit
