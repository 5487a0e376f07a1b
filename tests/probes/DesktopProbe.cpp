// A small program the tests start as a separate process, to set a desktop
// picture in a session made for that process alone (no session bus, another
// settings backend, no schemas installed).
//
//   zarn-desktop-probe PICTURE   sets PICTURE through the desktop wallpaper
//                                service, on the session's backend
//                                (XDG_CURRENT_DESKTOP), for one made-up
//                                screen "PROBE-1"
//
// Prints {"displays": [{"name": ..., "error": text or null}, ...]}; exits 0
// when it could try, 1 when there is no backend, 2 on bad usage.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/DisplayService.h"

#include "tests/support/FixedScreens.h"

#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: zarn-desktop-probe PICTURE\n");
        return 2;
    }
    std::shared_ptr<Platform::DesktopBackend> backend = Platform::makeDesktopBackend(QProcessEnvironment::systemEnvironment());
    if (!backend) {
        std::fprintf(stderr, "zarn-desktop-probe: no desktop backend for this session\n");
        return 1;
    }
    const ZarnTest::FixedScreens screens({Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = QStringLiteral("PROBE-1")}});
    ZarnKit::DesktopWallpaperService service(backend, std::make_shared<ZarnKit::DisplayService>(screens));

    QCoro::Task<QList<ZarnKit::DisplayApplicationOutcome>> applying =
        service.apply(QUrl::fromLocalFile(arguments.at(1)), ZarnKit::DisplayTarget::allDisplays());
    const QList<ZarnKit::DisplayApplicationOutcome> outcomes = Platform::waitFor(std::move(applying));
    QJsonArray displays;
    for (const ZarnKit::DisplayApplicationOutcome& outcome : outcomes)
        displays.append(QJsonObject{{"name", outcome.display.name},
                                    {"error", outcome.errorDescription ? QJsonValue(*outcome.errorDescription) : QJsonValue()}});
    std::printf("%s\n", QJsonDocument(QJsonObject{{"displays", displays}}).toJson(QJsonDocument::Compact).constData());
    return 0;
}
