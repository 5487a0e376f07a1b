#pragma once

#include "Platform/HashCombine.h"

#include <QString>

namespace ZarnKit {

// One attached display as the user chooses it.
struct DisplayDescriptor {
    QString id;    // stable across restarts and reconnects; see DisplayService::descriptor
    QString name;  // what the user recognises the display by

    friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

inline size_t qHash(const DisplayDescriptor& descriptor, size_t seed = 0)
{
    return Platform::HashCombine::value(Platform::HashCombine::value(seed, descriptor.id), descriptor.name);
}

}  // namespace ZarnKit
