// A second launch of the automation over the same settings, as another
// process: reads the stored records, starts at the given time and reports.
//
//   zarn-automation-probe NOW    NOW in ISO 8601; prints one JSON line
//     {"read": {"preferences": ..., "runtime": ...}, "started": <runtime after start()>}
//
// The screens are awake and no timer ever ends, so no change is made: the
// apply coordinator has no collaborators.
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"

#include "tests/support/AutomationFakes.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QDateTime now = arguments.size() == 2 ? QDateTime::fromString(arguments.at(1), Qt::ISODateWithMs) : QDateTime();
    if (!now.isValid()) {
        std::fprintf(stderr, "usage: zarn-automation-probe NOW\n");
        return 2;
    }
    ZarnKit::WallpaperApplyCoordinator apply(nullptr, nullptr, nullptr, {}, {});
    ZarnTest::FakeWallClockTimers timers;
    Platform::SystemClockEvents clockEvents;
    ZarnKit::WallpaperAutomationCoordinator automation(apply, *Platform::UserDefaults::standard(), [now] { return now; },
                                                        std::make_shared<ZarnTest::FakeScreenPower>(), timers.factory(),
                                                        &clockEvents);
    const QJsonObject read{{QStringLiteral("preferences"), automation.preferences().toJson()},
                           {QStringLiteral("runtime"), automation.runtime().toJson()}};
    automation.start();
    const QJsonObject report{{QStringLiteral("read"), read}, {QStringLiteral("started"), automation.runtime().toJson()}};
    std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    return 0;
}
