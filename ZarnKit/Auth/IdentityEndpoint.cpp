/*
 * Chooses the sign-in address: the configured one if it passes the check, else the build's own,
 * which must pass the same check or the process ends with a fatal error.
 */
#include "IdentityEndpoint.h"

#include "ZarnKit/Logging.h"

#include "Platform/BuildSettings.h"
#include "Platform/Fatal.h"
#include "Platform/TrustedServiceURL.h"

namespace ZarnKit {

bool isAcceptedIdentityEndpoint(const QString& text)
{
    return Platform::isTrustedServiceURL(text, Platform::PlainHTTP::loopbackHosts);
}

QString identityEndpoint()
{
    const QString configured = Platform::BuildSettings::identityEndpoint();
    if (isAcceptedIdentityEndpoint(configured)) return configured;
    // Static, so it persists between calls and isNew() can decide whether this refused text still
    // needs a warning.
    static Platform::RefusalNotice notice;
    if (notice.isNew(configured))
        clog(LogLevel::warn, QStringLiteral("Ignoring the configured identity endpoint: only https, or http to a "
                                            "loopback host, may carry the sign-in"));
    const QString builtIn = Platform::BuildSettings::builtInIdentityEndpoint();
    if (!isAcceptedIdentityEndpoint(builtIn))
        Platform::fatal(QStringLiteral("The identity endpoint of the build is refused: ") + builtIn);
    return builtIn;
}

}  // namespace ZarnKit
