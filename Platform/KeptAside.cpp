/*
 * Appends a UTC time stamp to a path; it neither moves nor creates anything.
 */
#include "KeptAside.h"

#include <QDateTime>

namespace Platform {

QString keptAsidePath(const QString& path)
{
    return path + QStringLiteral(".corrupt-") +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

}  // namespace Platform
