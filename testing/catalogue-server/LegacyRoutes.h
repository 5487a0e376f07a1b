#pragma once

#include <QByteArray>

namespace ZarnTesting {

class CatalogueServer;

// The secret the legacy routes verify signatures with: ZARN_LEGACY_API_SECRET
// when set, else a fixed local one.
QByteArray legacySigningSecret();

// The legacy API under "/api/v2/": "home/" (issues paged by a Base64
// "p=<index>&r=<0|1>" cursor), "tag/<id>/", "wallpaper/<id>/" (with "ds"),
// "tags/". Every request needs a valid "Signature" header; 401 otherwise.
void installLegacyRoutes(CatalogueServer& server, QByteArray secret);

}  // namespace ZarnTesting
