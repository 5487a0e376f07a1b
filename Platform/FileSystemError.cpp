#include "FileSystemError.h"

namespace Platform {

QString FileSystemError::describe() const
{
    return QStringLiteral("Could not %1 %2: %3").arg(operation_, path_, reason_);
}

}  // namespace Platform
