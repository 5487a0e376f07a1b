// Wake-ups of an idle engine with automatic changes on, against a bare Qt
// event loop, in the same run: each runs as its own process for the same
// window (60 s by default) and the benchmark counts its context switches
// (voluntary_ctxt_switches + nonvoluntary_ctxt_switches of /proc/<pid>/status
// for the main thread, and summed over /proc/<pid>/task/*/status for every
// thread), read when its event loop runs and again at the end.
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-automation-wakeups [--seconds N]
//
// engine  the apply coordinator (public API client, download service, display
//         service, the session's desktop backend) and the automation
//         coordinator over a settings file of its own, on, every six hours,
//         with the system's wall-clock timers, clock and time-zone watch and
//         screen power monitor: nothing falls due in the window
// bare    QGuiApplication::exec() and nothing else
//
// The goal is no more wake-ups than the bare loop: the automation sleeps on
// one wall-clock timer and never polls.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/ScreenPowerMonitor.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "tests/support/TestEnvironment.h"

#include "Platform/DesktopBackend.h"
#include "Platform/SystemClockMonitor.h"
#include "Platform/SystemWallClockTimer.h"
#include "Platform/UserDefaults.h"
#include "Platform/WallClockTimer.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Tells the parent that the event loop runs.
void reportReady()
{
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
}

int runBare(QGuiApplication& app)
{
    reportReady();
    return app.exec();
}

int runEngine(QGuiApplication& app)
{
    ZarnTest::TestEnvironment environment;
    QNetworkAccessManager session;
    // Never asked within the window; the address is loopback all the same.
    auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
        ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9/v3")),
                                                  .jwtSecret = QByteArrayLiteral("bench-secret-0123456789abcdefghij")},
        &session, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
            co_return ZarnPublicAPI::ZarnRequestContext{.issuer = "com.zarn.app", .subject = "bench", .authToken = {}, .metadata = {}};
        });
    auto displays = std::make_shared<ZarnKit::DisplayService>();
    std::shared_ptr<Platform::DesktopBackend> desktop = Platform::makeDesktopBackend(QProcessEnvironment::systemEnvironment());
    ZarnKit::WallpaperApplyCoordinator apply(
        api, std::make_shared<ZarnKit::WallpaperDownloadService>(&session),
        std::make_shared<ZarnKit::DesktopWallpaperService>(desktop, displays),
        [displays](const ZarnKit::DisplayTarget& target) { return displays->targetResolution(target); }, {});

    Platform::UserDefaults& settings = *Platform::UserDefaults::standard();
    const ZarnKit::WallpaperAutomationPreferences on(true, ZarnKit::WallpaperSource::random,
                                                     ZarnKit::WallpaperRotationInterval::sixHours,
                                                     ZarnKit::DisplayTarget::allDisplays());
    settings.set(QString::fromLatin1(ZarnKit::WallpaperAutomationCoordinator::kPreferencesKey), Platform::Json::encode(on));
    Platform::SystemClockMonitor clockEvents;
    ZarnKit::WallpaperAutomationCoordinator automation(apply, settings, [] { return QDateTime::currentDateTimeUtc(); },
                                                      std::make_shared<ZarnKit::ScreenPowerMonitor>(),
                                                      Platform::systemWallClockTimerFactory(), &clockEvents);
    automation.start();
    if (!automation.runtime().nextRun) {
        std::fprintf(stderr, "the automation planned nothing\n");
        return 1;
    }
    reportReady();
    return app.exec();
}

struct Switches {
    qint64 mainThread = 0;
    qint64 allThreads = 0;
    int threads = 0;
};

qint64 switchesIn(const QString& statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    qint64 total = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

Switches switchesOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    Switches switches{.mainThread = switchesIn(proc + QStringLiteral("/status"))};
    for (const QString& task : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        switches.allThreads += switchesIn(proc + QStringLiteral("/task/") + task + QStringLiteral("/status"));
        ++switches.threads;
    }
    return switches;
}

int measure(const QString& program, int seconds)
{
    const QStringList modes{QStringLiteral("bare"), QStringLiteral("engine")};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& mode : modes) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(program, {QStringLiteral("--mode"), mode});
        if (!child->waitForStarted() || !child->waitForReadyRead(30'000) || child->readLine().trimmed() != "ready") {
            std::fprintf(stderr, "the %s process did not start\n", qPrintable(mode));
            return 1;
        }
        children.push_back(std::move(child));
    }
    std::vector<Switches> before;
    for (const auto& child : children) before.push_back(switchesOf(child->processId()));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<Switches> after;
    for (const auto& child : children) after.push_back(switchesOf(child->processId()));

    std::printf("context switches in %d s (both processes over the same window, platform %s)\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-8s %12s %12s %8s\n", "process", "main thread", "all threads", "threads");
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::printf("%-8s %12lld %12lld %8d\n", qPrintable(modes.at(qsizetype(i))),
                    after[i].mainThread - before[i].mainThread, after[i].allThreads - before[i].allThreads, after[i].threads);
        children[i]->terminate();
        if (!children[i]->waitForFinished(10'000)) children[i]->kill();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype mode = arguments.indexOf(QStringLiteral("--mode"));
    if (mode > 0 && mode + 1 < arguments.size()) {
        if (arguments.at(mode + 1) == QStringLiteral("bare")) return runBare(app);
        if (arguments.at(mode + 1) == QStringLiteral("engine")) return runEngine(app);
    }
    const qsizetype secondsAt = arguments.indexOf(QStringLiteral("--seconds"));
    const int seconds = secondsAt > 0 && secondsAt + 1 < arguments.size() ? arguments.at(secondsAt + 1).toInt() : 60;
    return measure(QCoreApplication::applicationFilePath(), seconds > 0 ? seconds : 60);
}
