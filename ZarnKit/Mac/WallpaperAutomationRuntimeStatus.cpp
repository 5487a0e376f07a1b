/*
 * Converts the schedule's status to a JSON object and back, leaving out the flag that describes
 * the screens only while the program runs.
 */
#include "WallpaperAutomationRuntimeStatus.h"

namespace ZarnKit {

WallpaperAutomationRuntimeStatus WallpaperAutomationRuntimeStatus::fromJson(const Platform::Json::Reader& reader)
{
    return WallpaperAutomationRuntimeStatus{
        .lastSuccess = reader.optional<Platform::Timestamp>(QStringLiteral("lastSuccess")),
        .lastFailure = reader.optional<QString>(QStringLiteral("lastFailure")),
        .nextRun = reader.optional<Platform::Timestamp>(QStringLiteral("nextRun")),
        .consecutiveFailures = reader.required<long long>(QStringLiteral("consecutiveFailures")),
        .isWaitingForScreen = false,
    };
}

// A status whose isWaitingForScreen is true differs from its own reread copy, because the
// defaulted comparison includes that field and fromJson sets it to false.
QJsonObject WallpaperAutomationRuntimeStatus::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("lastSuccess"), lastSuccess)
        .set(QStringLiteral("lastFailure"), lastFailure)
        .set(QStringLiteral("nextRun"), nextRun)
        .set(QStringLiteral("consecutiveFailures"), consecutiveFailures)
        .object();
}

}  // namespace ZarnKit
