/*
 * Formats a transport error as its numeric Qt code and message.
 */
#include "ZarnNetworkError.h"

namespace ZarnPublicAPI {

QString ZarnNetworkError::describe() const
{
    return QStringLiteral("Network error %1: %2").arg(static_cast<int>(code_)).arg(message_);
}

}  // namespace ZarnPublicAPI
