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
//         the screens awake: nothing falls due in the window
// bare    QGuiApplication::exec() and nothing else
//
// The goal is no more wake-ups than the bare loop: the automation sleeps on
// one wall-clock timer and never polls.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "tests/support/TestEnvironment.h"

#include "Platform/DesktopBackend.h"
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
#include <limits>
#include <thread>

namespace {

// Stand-in for the system's wall-clock timer, which lands in Platform/ on its
// own: a QTimer counting the milliseconds to the deadline (re-armed in steps
// for deadlines beyond QTimer's range). Idle, it wakes the loop as seldom as
// the real one; only a suspend or a clock change tells them apart.
class StandInWallClockTimer final : public Platform::WallClockTimer {
public:
    StandInWallClockTimer()
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { arm(); });
    }
    void start(const QDateTime& deadline) override
    {
        deadline_ = deadline;
        active_ = true;
        arm();
    }
    void stop() override
    {
        active_ = false;
        timer_.stop();
    }
    bool isActive() const override { return active_; }

private:
    void arm()
    {
        if (!active_) return;
        const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(deadline_);
        if (left <= 0) {
            active_ = false;
            emit timeout();
            return;
        }
        timer_.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    }

    QDateTime deadline_;
    bool active_ = false;
    QTimer timer_;
};

// The timers the engine sleeps on. With the system's timer in place this is
// the one line to change: return its factory instead.
Platform::WallClockTimerFactory wallClockTimers()
{
    return [] { return std::make_unique<StandInWallClockTimer>(); };
}

class AwakeScreens final : public ZarnKit::ScreenPowerObserving {
public:
    bool isScreenAwake() const override { return true; }
    Callback onScreenSleep() const override { return sleep_; }
    void setOnScreenSleep(Callback callback) override { sleep_ = std::move(callback); }
    Callback onScreenWake() const override { return wake_; }
    void setOnScreenWake(Callback callback) override { wake_ = std::move(callback); }
    void start() override {}

private:
    Callback sleep_;
    Callback wake_;
};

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
    Platform::SystemClockEvents clockEvents;
    ZarnKit::WallpaperAutomationCoordinator automation(apply, settings, [] { return QDateTime::currentDateTimeUtc(); },
                                                      std::make_shared<AwakeScreens>(), wallClockTimers(), &clockEvents);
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
