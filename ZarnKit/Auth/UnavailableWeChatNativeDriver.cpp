/*
 * Refuses every authorisation request by throwing before anything is handed off.
 */
#include "UnavailableWeChatNativeDriver.h"

#include "NewWeChatRegistrationError.h"

namespace ZarnKit {

void UnavailableWeChatNativeDriver::sendAuthorizationRequest(const QString&)
{
    throw NewWeChatRegistrationError::weChatUnavailable();
}

}  // namespace ZarnKit
