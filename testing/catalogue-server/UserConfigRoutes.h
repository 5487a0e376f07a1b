#pragma once

namespace ZarnTesting {

class CatalogueServer;

// The newer API's remote configuration: GET "/v3/users/config" answers the
// catalogue's "config" object (tests replace it with setUserConfig), behind
// the bearer token.
void installUserConfigRoutes(CatalogueServer& server);

}  // namespace ZarnTesting
