#pragma once

// The tray menu's model over a real engine: the public API client and the
// download service against the local catalogue server (whose collector
// receives the analytics events), the display service over two made-up
// screens, and a desktop the test chooses. The automation's clock, timers and
// screens are the test's own, so a test moves time by hand.

#include "Zarn/Menu/MacMenuBarModel.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "Velmora/App.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"

#include "tests/support/AnalyticsResource.h"
#include "tests/support/AutomationFakes.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"
#include "Platform/UtcZone.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

namespace ZarnTest {

inline const QDateTime kMenuLaunch(QDate(2025, 3, 1), QTime(8, 0), Platform::utc());

class MenuModelFixture {
public:
    // Once per test program: the application set up, the server running,
    // analytics sent to its collector.
    MenuModelFixture()
    {
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
        server_.start();
        (void)installAnalyticsResource(
            appEnvironment_.root() + QStringLiteral("/resources"),
            server_.serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath));
        ZarnKit::ZarnAnalytics::setup();
    }

    ZarnTesting::CatalogueServer& server() { return server_; }
    FakeClock& clock() { return clock_; }
    FakeScreenPower& power() { return *power_; }

    // A model on a fresh home over `desktop`.
    std::unique_ptr<Zarn::MacMenuBarModel> model(std::shared_ptr<Platform::DesktopBackend> desktop,
                                                 qint64 wallpaperCacheBudget = ZarnKit::WallpaperCacheUpkeep::kDefaultBudget)
    {
        environment_ = std::make_unique<TestEnvironment>();
        // The events of the test before have arrived; none arrives later.
        (void)QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000);
        server_.clearFaults();
        server_.clearRequests();
        clock_.set(kMenuLaunch);
        power_ = std::make_shared<FakeScreenPower>();
        timers_ = std::make_unique<FakeWallClockTimers>();
        auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = server_.publicAPIBaseURL(), .jwtSecret = kSecret}, &session_,
            []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "tester", .authToken = {}, .metadata = {}};
            });
        return std::make_unique<Zarn::MacMenuBarModel>(Zarn::MacMenuBarModel::Dependencies{
            .api = std::move(api),
            .downloader = std::make_shared<ZarnKit::WallpaperDownloadService>(&session_),
            .desktop = std::move(desktop),
            .displayService = std::make_shared<ZarnKit::DisplayService>(screens_),
            .userDefaults = Platform::UserDefaults::standard(),
            .now = clock_.function(),
            .screenPower = power_,
            .timers = timers_->factory(),
            .clockEvents = std::make_shared<Platform::SystemClockEvents>(),
            .wallpaperCacheBudget = wallpaperCacheBudget,
        });
    }

    // The collected events named `name`, once at least `count` have arrived.
    QList<QJsonObject> events(const QString& name, qsizetype count)
    {
        QList<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            found.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(server_))
                if (event.value(QStringLiteral("name")).toString() == name) found << event;
            return found.size() >= count;
        }, 20000);
        return found;
    }
    static QString param(const QJsonObject& event, const char* key)
    {
        return event.value(QStringLiteral("params")).toObject().value(QLatin1String(key)).toString();
    }

    // "DP-1" (primary, named by its connector) and "HDMI-2" (named by its model).
    FixedScreens screens_{{Platform::Screen{.frame = QRectF(0, 0, 1920, 1080), .connector = "DP-1"},
                           Platform::Screen{.frame = QRectF(1920, 0, 1280, 720), .connector = "HDMI-2", .model = "View & Co"}}};

private:
    static constexpr const char* kSecretText = "menu-model-test-secret-0123456789";
    const QByteArray kSecret = QByteArray(kSecretText);
    TestEnvironment appEnvironment_;
    ZarnTesting::CatalogueServer server_{kSecret};
    QNetworkAccessManager session_;
    FakeClock clock_{kMenuLaunch};
    std::shared_ptr<FakeScreenPower> power_ = std::make_shared<FakeScreenPower>();
    std::unique_ptr<FakeWallClockTimers> timers_;
    std::unique_ptr<TestEnvironment> environment_;
};

}  // namespace ZarnTest
