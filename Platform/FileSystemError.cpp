/*
 * Words file errors and errno values.
 */
#include "FileSystemError.h"

#include <cstring>

namespace Platform {

QString FileSystemError::describe() const
{
    // One arg() call fills all three places, so a path containing "%3" stays intact.
    return QStringLiteral("Could not %1 %2: %3").arg(operation_, path_, reason_);
}

QString systemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace Platform
