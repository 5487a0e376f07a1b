/*
 * Supplies the configurations DefaultCache builds its storage from; both keep entries without
 * expiry unless a caller gives one.
 */
#include "CacheManager.h"

namespace ZarnKit {

using namespace Platform::ObjectCache;

MemoryConfig CacheManager::defaultMemoryConfig()
{
    MemoryConfig config;
    config.expiry = Expiry::never();
    config.countLimit = 0;
    config.totalCostLimit = 100;
    return config;
}

DiskConfig CacheManager::defaultDiskConfig()
{
    DiskConfig config;
    config.name = QStringLiteral("zarn");
    config.expiry = Expiry::never();
    // In bytes: 100 * 1024 * 1024.
    config.maxSize = 104857600;
    config.directory = std::nullopt;
    return config;
}

}  // namespace ZarnKit
