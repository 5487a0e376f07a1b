#include "ContentIdentity.h"

#include "Platform/Error.h"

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
    static std::shared_ptr<ContentIdentity> identity = std::make_shared<SignedOutIdentity>();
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
    identitySlot() = identity ? std::move(identity) : std::make_shared<SignedOutIdentity>();
}

QCoro::Task<QString> SignedOutIdentity::getAccessToken(bool)
{
    throw Platform::SimpleError(QStringLiteral("No user is signed in."));
    co_return QString();
}

}  // namespace ZarnKit
