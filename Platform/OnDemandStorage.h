#pragma once

#include "AppPaths.h"
#include "ObjectStorage.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace Platform::ObjectCache {

// A Storage<T> made when an operation first needs it, and made again when
// its folder has gone since. A folder that cannot be made fails only the
// operation that needed it (StorageError, folderUnavailable); the next one
// tries again. Safe from any thread.
template <typename T>
class OnDemandStorage {
public:
    OnDemandStorage(DiskConfig disk, MemoryConfig memory, Transformer<T> transformer)
        : disk_(std::move(disk)), memory_(std::move(memory)), transformer_(std::move(transformer))
    {
    }

    // Where the storage keeps its files (made or not).
    QString folder() const { return QDir(disk_.directory.value_or(AppPaths::cachesFolder())).filePath(disk_.name); }

    // The storage, made now when needed. Throws StorageError (folderUnavailable).
    std::shared_ptr<Storage<T>> storage() const
    {
        std::lock_guard lock(mutex_);
        if (!storage_ || !QFileInfo(storage_->folder()).isDir())
            storage_ = std::make_shared<Storage<T>>(disk_, memory_, transformer_);
        return storage_;
    }

    // As Storage<T>'s; a storage that cannot be made throws folderUnavailable
    // from the awaited task.
    QCoro::Task<T> object(QString key) const
    {
        const std::shared_ptr<Storage<T>> made = storage();
        QCoro::Task<T> read = made->object(std::move(key));
        co_return co_await std::move(read);
    }

    QCoro::Task<> setObject(T value, QString key, std::optional<Expiry> expiry = std::nullopt) const
    {
        const std::shared_ptr<Storage<T>> made = storage();
        QCoro::Task<> write = made->setObject(std::move(value), std::move(key), std::move(expiry));
        co_await std::move(write);
    }

private:
    const DiskConfig disk_;
    const MemoryConfig memory_;
    const Transformer<T> transformer_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<Storage<T>> storage_;
};

}  // namespace Platform::ObjectCache
