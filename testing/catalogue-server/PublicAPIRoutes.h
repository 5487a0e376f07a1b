#pragma once

#include <QJsonObject>
#include <QUrl>

namespace ZarnTesting {

class CatalogueServer;

// The public wallpaper API under "/v3": "wallpapers/today", "wallpapers/random"
// and "wallpapers/<id>", each with an optional "targetResolution", all behind
// the bearer token.
void installPublicAPIRoutes(CatalogueServer& server);

// The catalogue entry's "author" with server paths made absolute.
QJsonObject authorRecord(const QJsonObject& entry, const QUrl& serverURL);

}  // namespace ZarnTesting
