/*
 * Takes sole ownership of the driver, which driver() dereferences without checking.
 */
#include "WeChatNativeAuthorizationOwner.h"

namespace ZarnKit {

WeChatNativeAuthorizationOwner::WeChatNativeAuthorizationOwner(std::unique_ptr<WeChatNativeDriver> driver)
    : driver_(std::move(driver))
{
}

}  // namespace ZarnKit
