#pragma once

#include "Platform/ObjectCache.h"

namespace ZarnKit {

// The default configurations of the object caches.
struct CacheManager {
    CacheManager() = delete;

    static Platform::ObjectCache::MemoryConfig defaultMemoryConfig();
    // Storage "zarn" in the application's caches folder, 100 MiB at most.
    static Platform::ObjectCache::DiskConfig defaultDiskConfig();
};

}  // namespace ZarnKit
