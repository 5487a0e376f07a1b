#pragma once

#include <QJsonObject>
#include <QUrl>

namespace ZarnTesting {

class CatalogueServer;
struct RouteRequest;

// The public wallpaper API under "/v3": "wallpapers/today" and
// "wallpapers/<id>", each with an optional "targetResolution", all behind the
// bearer token ("wallpapers/random" is in RandomRoutes.h).
void installPublicAPIRoutes(CatalogueServer& server);

// The whole wallpaper record of an entry, with "deviceImageUrl" when the
// request names a "targetResolution".
QJsonObject wallpaperRecord(const QJsonObject& entry, const RouteRequest& request);

// The catalogue entry's "author" with server paths made absolute.
QJsonObject authorRecord(const QJsonObject& entry, const QUrl& serverURL);

}  // namespace ZarnTesting
