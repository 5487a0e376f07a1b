#include "MacSettingsRoute.h"

namespace ZarnKit {

QList<MacSettingsRoute> MacSettingsRoutes::allCases()
{
    const auto cases = kMacSettingsRouteRawValues.allCases();
    return QList<MacSettingsRoute>(cases.begin(), cases.end());
}

QUrl url(MacSettingsRoute route) { return QUrl(QStringLiteral("zarn://settings/") + toRaw(route), QUrl::StrictMode); }

std::optional<MacSettingsRoute> macSettingsRoute(const QUrl& url)
{
    if (!url.isValid()) return std::nullopt;
    // QUrl keeps its schemes and hosts lower-cased already.
    if (url.scheme().toLower() != u"zarn" || url.host().toLower() != u"settings") return std::nullopt;
    // An empty user ("zarn://@settings/") is still a user part.
    if (url.authority(QUrl::FullyEncoded).contains(u'@') || url.port() != -1) return std::nullopt;
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/')) path.remove(0, 1);
    return fromRaw<MacSettingsRoute>(path);
}

}  // namespace ZarnKit
