/*
 * Takes posted analytics events and lets a caller read them back. The route handler stores nothing
 * itself: it validates the body and answers with the number of events, while
 * collectedAnalyticsEvents goes through the server's recorded requests and parses their bodies
 * again. Both rely on eventsOf, so they agree on what a valid body is.
 */
#include "AnalyticsCollectorRoutes.h"

#include "CatalogueServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ZarnTesting {

namespace {
// All or nothing: one event without a string name and an object params makes the whole body
// invalid. An empty events list is valid, and other fields are not checked.
std::optional<QJsonArray> eventsOf(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().value(QStringLiteral("events")).isArray()) return std::nullopt;
    const QJsonArray events = document.object().value(QStringLiteral("events")).toArray();
    for (const QJsonValue& event : events) {
        const QJsonObject object = event.toObject();
        if (!object.value(QStringLiteral("name")).isString() || !object.value(QStringLiteral("params")).isObject())
            return std::nullopt;
    }
    return events;
}
}  // namespace

void installAnalyticsCollectorRoutes(CatalogueServer& server)
{
    CatalogueRoute route;
    route.method = "POST";
    route.pattern = QRegularExpression(QStringLiteral("^/analytics/events$"));
    route.handler = [](const RouteRequest& request) {
        const auto events = eventsOf(request.body);
        if (!events) return RouteResponse::error(400, QStringLiteral("expected {\"events\": [...]}"));
        return RouteResponse::json(QJsonObject{{QStringLiteral("accepted"), events->size()}});
    };
    server.addRoute(std::move(route));
}

QList<QJsonObject> collectedAnalyticsEvents(const CatalogueServer& server)
{
    QList<QJsonObject> collected;
    for (const auto& recorded : server.requests(QString::fromLatin1(kAnalyticsCollectorPath))) {
        // Requests answered with another status, such as the handler's 400, add nothing.
        if (recorded.status != 200) continue;
        for (const QJsonValue& event : eventsOf(recorded.request.body).value_or(QJsonArray())) collected.push_back(event.toObject());
    }
    return collected;
}

}  // namespace ZarnTesting
