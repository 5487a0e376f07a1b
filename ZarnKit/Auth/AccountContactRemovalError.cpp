/*
 * Gives the texts of a refused contact removal; describe() can be constant because Case has a
 * single value.
 */
#include "AccountContactRemovalError.h"

#include "Logto/LogtoError.h"

namespace ZarnKit {

QString AccountContactRemovalError::describe() const
{
    return QStringLiteral("lastContactRequired");
}

QString AccountContactRemovalError::localizedDescription() const
{
    return genericErrorDescription(QStringLiteral("AccountContactRemovalError"), static_cast<int>(case_));
}

}  // namespace ZarnKit
