#pragma once

#include <QString>

namespace ZarnTest {

// Writes the analytics service's resource, AnalyticsService-Info.plist naming
// `endpoint`, into `folder` and points this process's resources there
// (ZARN_RESOURCES_DIR). False when the file cannot be written.
bool installAnalyticsResource(const QString& folder, const QString& endpoint);

}  // namespace ZarnTest
