#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ZarnTesting {

class CatalogueServer;

// POST "/analytics/events": takes {"events": [{"name", "params", "timestamp_ms"}]}
// as the analytics service sends it, answers 400 for anything else.
void installAnalyticsCollectorRoutes(CatalogueServer& server);

inline constexpr const char* kAnalyticsCollectorPath = "/analytics/events";

// Every event the collector accepted, in the order received.
QList<QJsonObject> collectedAnalyticsEvents(const CatalogueServer& server);

}  // namespace ZarnTesting
