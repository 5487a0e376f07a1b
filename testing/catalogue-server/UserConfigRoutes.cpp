/*
 * Serves the catalogue's configuration object, read anew for each request through a reference, so
 * the catalogue must outlive the route.
 */
#include "UserConfigRoutes.h"

#include "CatalogueServer.h"

namespace ZarnTesting {

void installUserConfigRoutes(CatalogueServer& server)
{
    const Catalogue& catalogue = server.catalogue();
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/users/config")),
        .authenticator = server.bearerTokenAuthenticator(),
        .handler = [&catalogue](const RouteRequest&) { return RouteResponse::json(catalogue.config()); },
    });
}

}  // namespace ZarnTesting
