#pragma once

// A display choice made as zarn makes it, over the screens a running Qt
// application sees (QtClientScreens): the display service resolves it and
// the desktop-picture service sets the picture through a backend. For the
// tests of backends on monitors that come and go; they link ZarnKit.
#include "Platform/Await.h"
#include "Platform/DesktopBackend.h"
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/DisplayService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZarnTest {

// zarn's choice of "all", "main" or one display by its connector; none when
// zarn shows no such display.
inline std::optional<ZarnKit::DisplayTarget> displayTargetNamed(const QString& name, const ZarnKit::DisplayService& displays)
{
    if (name == QLatin1String("all")) return ZarnKit::DisplayTarget::allDisplays();
    if (name == QLatin1String("main")) return ZarnKit::DisplayTarget::mainDisplay();
    for (const ZarnKit::ResolvedDisplay& display : displays.resolve(ZarnKit::DisplayTarget::allDisplays()))
        if (display.screen.connector == name) return ZarnKit::DisplayTarget::display(display.descriptor.id, display.descriptor.name);
    return std::nullopt;
}

// `path` set on the displays `target` names (see displayTargetNamed) among
// `screens`, through zarn's service and `backend`.
inline QList<ZarnKit::DisplayApplicationOutcome> applyAsZarn(std::shared_ptr<Platform::DesktopBackend> backend,
                                                              const Platform::ScreenSource& screens, const QString& target,
                                                              const QString& path)
{
    const auto displays = std::make_shared<const ZarnKit::DisplayService>(screens);
    const std::optional<ZarnKit::DisplayTarget> chosen = displayTargetNamed(target, *displays);
    if (!chosen) qFatal("zarn shows no display %s", qPrintable(target));
    ZarnKit::DesktopWallpaperService service(std::move(backend), displays);
    return Platform::waitFor(service.apply(QUrl::fromLocalFile(path), *chosen));
}

// Each outcome as "DISPLAY: error" or "DISPLAY: set", for failure messages.
inline QString outcomesText(const QList<ZarnKit::DisplayApplicationOutcome>& outcomes)
{
    QStringList texts;
    for (const ZarnKit::DisplayApplicationOutcome& outcome : outcomes)
        texts << outcome.display.name + QStringLiteral(": ") + outcome.errorDescription.value_or(QStringLiteral("set"));
    return texts.join(QStringLiteral("; "));
}

}  // namespace ZarnTest
