/*
 * Filters links by scheme before they reach QDesktopServices. open() asks isAllowed(), then logs a
 * refusal or passes the link to the virtual handOver(), whose own failure ends in the log and
 * leaves open()'s result true.
 */
#include "LinkOpener.h"

#include "Log/LogRegistry.h"

#include <QDesktopServices>

namespace Platform {

bool LinkOpener::isAllowed(const QUrl& url, bool allowMailto)
{
    if (!url.isValid()) return false;
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    // The host check also refuses a web link that names no server, such as "http:page".
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return allowMailto && scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

bool LinkOpener::open(const QUrl& url, bool allowMailto)
{
    if (!isAllowed(url, allowMailto)) {
        logPlatformError(QStringLiteral("LinkOpener"), QStringLiteral("open(_:)"),
                         QStringLiteral("Refused to open a link with scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    handOver(url);
    return true;
}

void LinkOpener::handOver(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url)) {
        // User info, query and fragment can carry passwords or tokens, so they are cut before
        // logging.
        logPlatformError(QStringLiteral("LinkOpener"), QStringLiteral("open(_:)"),
                         QStringLiteral("The desktop could not open ") +
                             url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString());
    }
}

std::shared_ptr<LinkOpener> LinkOpener::system()
{
    static const auto opener = std::make_shared<LinkOpener>();
    return opener;
}

}  // namespace Platform
