#pragma once

#include "ObjectCache.h"
#include "WorkerTask.h"

#include <QCoroTask>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace Platform::ObjectCache {

// How values of one type become stored bytes and back. `fromData` throws on
// bytes it cannot read.
template <typename T>
struct Transformer {
    std::function<QByteArray(const T&)> toData;
    std::function<T(const QByteArray&)> fromData;
};

// Typed values over a HybridStorage. Operations run one after another on the
// storage's own worker thread and are awaited from the caller's thread.
template <typename T>
class Storage {
public:
    // Throws StorageError (folderUnavailable) when the folder cannot be made.
    Storage(DiskConfig disk, MemoryConfig memory, Transformer<T> transformer, Clock clock = &Timestamp::now)
        : core_(std::make_shared<Core>(std::move(disk), std::move(memory), std::move(transformer), std::move(clock))),
          queue_(std::make_shared<QThreadPool>())
    {
        // A pool of one thread per storage, not the shared one: its reads and
        // writes of one folder must run in the order they were given.
        queue_->setMaxThreadCount(1);
    }

    QString folder() const { return core_->storage.folder(); }

    // Throws StorageError: notFound when absent or expired, decodingFailed
    // when the stored bytes do not read as a T.
    QCoro::Task<T> object(QString key) const { return objectOn(queue_, core_, std::move(key)); }

    // Throws StorageError: encodingFailed or writeFailed.
    QCoro::Task<> setObject(T value, QString key, std::optional<Expiry> expiry = std::nullopt)
    {
        return setObjectOn(queue_, core_, std::move(value), std::move(key), std::move(expiry));
    }

    QCoro::Task<> removeObject(QString key) { return removeObjectOn(queue_, core_, std::move(key)); }

private:
    struct Core {
        Core(DiskConfig disk, MemoryConfig memory, Transformer<T> coding, Clock clock)
            : storage(std::move(disk), std::move(memory), std::move(clock)), transformer(std::move(coding))
        {
        }
        HybridStorage storage;
        Transformer<T> transformer;
    };

    static QCoro::Task<T> objectOn(std::shared_ptr<QThreadPool> queue, std::shared_ptr<Core> core, QString key)
    {
        auto read = [core, key = std::move(key)] {
            const QByteArray data = core->storage.data(key);
            try {
                return core->transformer.fromData(data);
            } catch (const std::exception& e) {
                throw StorageError(StorageError::Kind::decodingFailed, describeException(e));
            }
        };
        auto task = runOnWorker(queue.get(), std::move(read));
        co_return co_await std::move(task);
    }

    static QCoro::Task<> setObjectOn(std::shared_ptr<QThreadPool> queue, std::shared_ptr<Core> core, T value,
                                     QString key, std::optional<Expiry> expiry)
    {
        auto write = [core, value = std::move(value), key = std::move(key), expiry] {
            QByteArray data;
            try {
                data = core->transformer.toData(value);
            } catch (const std::exception& e) {
                throw StorageError(StorageError::Kind::encodingFailed, describeException(e));
            }
            core->storage.setData(key, data, expiry);
            return true;
        };
        auto task = runOnWorker(queue.get(), std::move(write));
        co_await std::move(task);
    }

    static QCoro::Task<> removeObjectOn(std::shared_ptr<QThreadPool> queue, std::shared_ptr<Core> core, QString key)
    {
        auto remove = [core, key = std::move(key)] {
            core->storage.remove(key);
            return true;
        };
        auto task = runOnWorker(queue.get(), std::move(remove));
        co_await std::move(task);
    }

    std::shared_ptr<Core> core_;
    // Held apart from the core: a worker must never drop the last reference
    // to the pool it runs on.
    std::shared_ptr<QThreadPool> queue_;
};

}  // namespace Platform::ObjectCache
