#include "WindowShadeManagerError.h"

#include <QHashFunctions>

namespace ZarnKit {

QString WindowShadeManagerError::describe() const { return QStringLiteral("noWallpaperFound"); }

QString WindowShadeManagerError::localizedDescription() const
{
    // No text of its own: the generic one, with the case number.
    return QStringLiteral("The operation couldn’t be completed. (ZarnKit.WindowShadeManagerError error %1.)")
        .arg(static_cast<int>(case_));
}

size_t qHash(const WindowShadeManagerError& error, size_t seed) { return ::qHash(static_cast<int>(error.kind()), seed); }

}  // namespace ZarnKit
