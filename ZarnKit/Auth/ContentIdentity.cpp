/*
 * Keeps the process-wide identity in one slot behind one mutex; current() returns its own shared
 * reference, so an identity in use stays alive when setCurrent() replaces it meanwhile.
 */
#include "ContentIdentity.h"

#include <mutex>

namespace ZarnKit {

namespace {
std::mutex& identityMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ContentIdentity>& identitySlot()
{
    static std::shared_ptr<ContentIdentity> identity;
    return identity;
}
}  // namespace

std::shared_ptr<ContentIdentity> ContentIdentity::current()
{
    std::lock_guard lock(identityMutex());
    return identitySlot();
}

void ContentIdentity::setCurrent(std::shared_ptr<ContentIdentity> identity)
{
    std::lock_guard lock(identityMutex());
    identitySlot() = std::move(identity);
}

}  // namespace ZarnKit
