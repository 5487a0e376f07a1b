#pragma once

#include <QString>

namespace ZarnKit {

// The identity service receives the user's credentials: its address must use
// https, or http to a loopback host (the local service of the tests and the
// run command).
bool isAcceptedIdentityEndpoint(const QString& text);

// The configured identity endpoint when it is accepted; otherwise, with one
// warning, the build's own. A build whose own endpoint is refused does not start.
QString identityEndpoint();

}  // namespace ZarnKit
