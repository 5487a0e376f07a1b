#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/RawEnum.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnKit {

// A place of the settings window that a "zarn://settings/..." address opens.
enum class MacSettingsRoute { root, about, login };

inline constexpr auto kMacSettingsRouteRawValues = Platform::makeRawValueTable<MacSettingsRoute>(
    std::pair{MacSettingsRoute::root, ""}, std::pair{MacSettingsRoute::about, "about"}, std::pair{MacSettingsRoute::login, "login"});

inline QString toRaw(MacSettingsRoute route) { return kMacSettingsRouteRawValues.toRaw(route); }

template <>
inline std::optional<MacSettingsRoute> fromRaw<MacSettingsRoute>(QStringView raw)
{
    return kMacSettingsRouteRawValues.fromRaw(raw);
}

inline size_t qHash(MacSettingsRoute route, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(route), seed); }

struct MacSettingsRoutes {
    MacSettingsRoutes() = delete;
    static QList<MacSettingsRoute> allCases();
};

// "zarn://settings/" followed by the raw value.
QUrl url(MacSettingsRoute route);

// The route a URL names; none unless the scheme is "zarn" and the host
// "settings" (in any case), there is no user, password, port, query or fragment,
// and the path without one leading "/" is exactly a raw value.
std::optional<MacSettingsRoute> macSettingsRoute(const QUrl& url);

}  // namespace ZarnKit
