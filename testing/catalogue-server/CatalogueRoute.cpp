/*
 * Builds JSON answers in compact form; error() goes through json(), so both carry the same content
 * type.
 */
#include "CatalogueRoute.h"

#include <QJsonDocument>

namespace ZarnTesting {

RouteResponse RouteResponse::json(const QJsonObject& object, int status)
{
    return {.status = status, .contentType = "application/json", .body = QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

RouteResponse RouteResponse::error(int status, const QString& message)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, status);
}

}  // namespace ZarnTesting
