// A small program the tests start as a client of a real desktop, to set a
// picture on each screen Qt reports there, as the menu's choice of one
// display does:
//
//   zarn-screen-pictures-probe PICTURE...   sets the n-th PICTURE on the n-th
//                                           display (primary first), one
//                                           display at a time, on the
//                                           session's backend
//
// Prints {"displays": [{"name": ..., "connector": QScreen::name(),
// "geometry": [x, y, width, height] as the backend is given it, "picture": ...,
// "error": text or null}, ...]} for every display, with or without a picture;
// exits 0 when it could try, 1 when there is no backend, 2 on bad usage.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/DisplayService.h"

#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList pictures = QCoreApplication::arguments().mid(1);
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "usage: zarn-screen-pictures-probe PICTURE...\n");
        return 2;
    }
    std::shared_ptr<Platform::DesktopBackend> backend = Platform::makeDesktopBackend(QProcessEnvironment::systemEnvironment());
    if (!backend) {
        std::fprintf(stderr, "zarn-screen-pictures-probe: no desktop backend for this session\n");
        return 1;
    }
    const auto displays = std::make_shared<ZarnKit::DisplayService>();
    ZarnKit::DesktopWallpaperService service(backend, displays);

    QJsonArray report;
    const QList<ZarnKit::DisplayDescriptor> available = displays->availableDisplays();
    for (qsizetype i = 0; i < available.size(); ++i) {
        const ZarnKit::DisplayTarget target = ZarnKit::DisplayTarget::display(available[i].id, available[i].name);
        const QList<ZarnKit::ResolvedDisplay> resolved = displays->resolve(target);
        const Platform::DesktopScreen screen = ZarnKit::DesktopWallpaperService::desktopScreen(resolved.value(0));
        QJsonObject entry{{"name", available[i].name},
                          {"connector", screen.connector},
                          {"geometry", QJsonArray{screen.geometry.x(), screen.geometry.y(), screen.geometry.width(),
                                                  screen.geometry.height()}}};
        if (i < pictures.size()) {
            QCoro::Task<QList<ZarnKit::DisplayApplicationOutcome>> applying =
                service.apply(QUrl::fromLocalFile(pictures[i]), target);
            const QList<ZarnKit::DisplayApplicationOutcome> outcomes = Platform::waitFor(std::move(applying));
            const std::optional<QString> error =
                outcomes.size() == 1 ? outcomes.front().errorDescription
                                     : QStringLiteral("%1 outcomes for one display").arg(outcomes.size());
            entry.insert("picture", pictures[i]);
            entry.insert("error", error ? QJsonValue(*error) : QJsonValue());
        }
        report.append(entry);
    }
    std::printf("%s\n", QJsonDocument(QJsonObject{{"displays", report}}).toJson(QJsonDocument::Compact).constData());
    return 0;
}
