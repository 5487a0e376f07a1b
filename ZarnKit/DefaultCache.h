#pragma once

#include "CacheManager.h"
#include "JSONHelpers.h"

#include "Platform/OnDemandStorage.h"

#include <memory>

namespace ZarnKit {

// Values of one JSON-coded type by text key, in memory and on disk, with the
// default configurations. Copies share one storage. The storage is made when
// first used: a caches folder that cannot be made fails that read or write.
template <typename T>
class DefaultCache {
public:
    DefaultCache() : _storage(makeStorage()) {}

    // Throws Platform::ObjectCache::StorageError, notFound when the key is
    // missing or its entry expired, folderUnavailable without a folder.
    QCoro::Task<T> object(QString key) const { return _storage->object(std::move(key)); }

    // An absent expiry uses the configuration's (never).
    QCoro::Task<> setObject(T value, QString key, std::optional<Platform::ObjectCache::Expiry> expiry = std::nullopt)
    {
        return _storage->setObject(std::move(value), std::move(key), std::move(expiry));
    }

private:
    static std::shared_ptr<Platform::ObjectCache::OnDemandStorage<T>> makeStorage()
    {
        Platform::ObjectCache::Transformer<T> transformer{
            [](const T& value) { return toJSONData(value); },
            [](const QByteArray& data) { return fromJSONData<T>(data); },
        };
        return std::make_shared<Platform::ObjectCache::OnDemandStorage<T>>(
            CacheManager::defaultDiskConfig(), CacheManager::defaultMemoryConfig(), std::move(transformer));
    }

    std::shared_ptr<Platform::ObjectCache::OnDemandStorage<T>> _storage;
};

}  // namespace ZarnKit
