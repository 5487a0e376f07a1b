#pragma once

namespace ZarnTesting {

class CatalogueServer;

// The public wallpaper API under "/v3": "wallpapers/today", "wallpapers/random"
// and "wallpapers/<id>", each with an optional "targetResolution", all behind
// the bearer token.
void installPublicAPIRoutes(CatalogueServer& server);

}  // namespace ZarnTesting
