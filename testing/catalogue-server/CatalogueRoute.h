#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>

namespace ZarnTesting {

// One request as a route sees it; the server also keeps it for the tests.
struct RouteRequest {
    QByteArray method;
    QUrl url;  // as the client sent it, relative to the server
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QStringList captures;  // the route pattern's groups
    QUrl serverURL;        // the server's own origin, for addresses that point back at it
    bool authenticated = false;
    QJsonObject claims;  // of a verified bearer token
    QString user;        // the subject of a verified user access token

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct RouteResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // When set, the body is read from the device it makes, chunk by chunk, in
    // place of `body` (for answers too large to build in memory). The device
    // must know its size; `headers` are not sent with it.
    std::function<QIODevice*()> streamBody;

    static RouteResponse json(const QJsonObject& object, int status = 200);
    // {"error": message} with the status.
    static RouteResponse error(int status, const QString& message);
};

// Decides whether a request may reach its route; may note what it verified
// (claims) on the request. Answers the failure itself when it refuses.
using RouteAuthenticator = std::function<std::optional<RouteResponse>(RouteRequest&)>;
using RouteHandler = std::function<RouteResponse(const RouteRequest&)>;

struct CatalogueRoute {
    QByteArray method = "GET";
    QRegularExpression pattern;  // matched against the whole decoded path
    RouteAuthenticator authenticator;  // empty: open to anyone
    RouteHandler handler;
};

}  // namespace ZarnTesting
