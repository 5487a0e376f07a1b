// `apply(today, allDisplays)` of the wallpaper apply coordinator end to end,
// against the same three steps done by the usual tools, in the same run:
//
//   record   curl of "/v3/wallpapers/today" with the same signed bearer token
//   image    curl -o of the record's device image
//   desktop  the desktop's own tool: `gsettings set` of picture-uri and
//            picture-uri-dark (GNOME), or `feh --bg-fill` (X11 root window)
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-apply [google benchmark flags]
//   ZARN_BENCH_DESKTOP=gnome|x11 picks the desktop (default: gnome). GNOME's
//   settings go to a dconf database on a session bus of the benchmark's own,
//   so the user's real settings are never written.
//
// The catalogue server runs as its own process on loopback. The coordinator's
// time is the wall time of the call: the signed request, the download into
// the cache, the set on both monitors of the test session and its read-back.
// curl's times are its own %{time_total} (without the start of its process);
// the desktop tool's is its wall time, since starting it is how it works.
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "tests/support/SettingsBus.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"
#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnRequestURL.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace {
constexpr int kRuns = 15;
const QByteArray kSecret = QByteArrayLiteral("bench-secret-0123456789abcdefghij");

ZarnPublicAPI::ZarnRequestContext benchContext()
{
    return {.issuer = QStringLiteral("com.zarn.app"), .subject = QStringLiteral("bench"), .authToken = std::nullopt, .metadata = {}};
}

enum class Desktop { gnome, x11 };

struct Bench {
    QTemporaryDir root;
    ZarnTest::TestEnvironment environment;  // HOME and the XDG folders, the cache among them
    QProcess server;
    QString origin;
    Desktop desktop = Desktop::x11;
    QNetworkAccessManager session;
    std::shared_ptr<ZarnKit::DisplayService> displays = std::make_shared<ZarnKit::DisplayService>();
    std::unique_ptr<ZarnKit::WallpaperApplyCoordinator> coordinator;
    std::map<std::string, std::vector<double>> measured;  // seconds per step name
    QElapsedTimer stepTimer;  // since the last progress report of the coordinator
};
Bench* bench = nullptr;

double secondsSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

// Runs a tool to its end; its output.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") +
                                  QString::fromLocal8Bit(process.readAllStandardError()))
                                     .toStdString());
    return process.readAllStandardOutput();
}

// curl's own time of the transfer, written after the body.
double curlTime(QByteArray& output)
{
    const qsizetype cut = output.lastIndexOf('\n');
    const double seconds = output.mid(cut + 1).trimmed().toDouble();
    if (seconds <= 0) throw std::runtime_error("curl reported no time");
    output.truncate(std::max<qsizetype>(cut, 0));
    return seconds;
}

void coordinatorApply(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ZarnKit::WallpaperApplyResult result =
            Platform::waitFor(bench->coordinator->apply(ZarnKit::WallpaperSource::today, ZarnKit::DisplayTarget::allDisplays()));
        const double seconds = secondsSince(timer);
        if (!result.failedDisplays().isEmpty()) throw std::runtime_error("a display refused the picture");
        state.SetIterationTime(seconds);
        bench->measured["coordinator"].push_back(seconds);
    }
}

void toolsApply(benchmark::State& state)
{
    const QString size = bench->displays->targetResolution(ZarnKit::DisplayTarget::allDisplays()).value_or(QString());
    const QUrl recordURL = *ZarnPublicAPI::requestURL(QUrl(bench->origin + QStringLiteral("/v3")), QStringLiteral("wallpapers/today"), size);
    const QString file = bench->root.filePath(QStringLiteral("curl-image.jpg"));
    for (auto _ : state) {
        const QString token = ZarnPublicAPI::ZarnRequestSigner::authorizationToken(benchContext(), kSecret, Platform::Timestamp::now());
        QByteArray record = run(QStringLiteral("curl"), {"-sSf", "-H", "Accept: application/json", "-H", "Authorization: Bearer " + token,
                                                         "-w", "\n%{time_total}", recordURL.toString(QUrl::FullyEncoded)});
        const double recordSeconds = curlTime(record);
        const QString image = QJsonDocument::fromJson(record).object().value(QStringLiteral("deviceImageUrl")).toString();
        if (image.isEmpty()) throw std::runtime_error("the record has no device image");

        QByteArray timing = run(QStringLiteral("curl"), {"-sSf", "-o", file, "-w", "\n%{time_total}", image});
        const double imageSeconds = curlTime(timing);

        QElapsedTimer timer;
        timer.start();
        if (bench->desktop == Desktop::gnome) {
            const QString uri = QUrl::fromLocalFile(file).toString();
            for (const QString& key : {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")})
                run(QStringLiteral("gsettings"), {"set", "org.gnome.desktop.background", key, uri});
        } else {
            run(QStringLiteral("feh"), {"--no-fehbg", "--bg-fill", file});
        }
        const double desktopSeconds = secondsSince(timer);

        state.SetIterationTime(recordSeconds + imageSeconds + desktopSeconds);
        bench->measured["curl record"].push_back(recordSeconds);
        bench->measured["curl image"].push_back(imageSeconds);
        bench->measured["desktop tool"].push_back(desktopSeconds);
        bench->measured["tools"].push_back(recordSeconds + imageSeconds + desktopSeconds);
        QFile::remove(file);
    }
}

BENCHMARK(coordinatorApply)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(toolsApply)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

void printSummary(const char* backendName)
{
    std::printf("\nmedians of %d runs (desktop: %s), ms\n", kRuns, backendName);
    for (const char* step : {"curl record", "curl image", "desktop tool", "tools", "coordinator record",
                             "coordinator image", "coordinator desktop", "coordinator"})
        std::printf("  %-14s %8.2f\n", step, ZarnBench::median(bench->measured[step]) * 1e3);
    const double tools = ZarnBench::median(bench->measured["tools"]);
    if (tools > 0) std::printf("  ratio coordinator / tools: %.2f\n", ZarnBench::median(bench->measured["coordinator"]) / tools);
}

void startServer()
{
    bench->origin = ZarnBench::startCatalogueServer(bench->server, QStringLiteral(ZARN_CATALOGUE_SERVER), QString::fromLatin1(kSecret));
}

std::shared_ptr<Platform::DesktopBackend> desktopBackend(Desktop desktop)
{
    if (desktop == Desktop::gnome) return Platform::makeGnomeBackend();
    return Platform::makeX11RootWindowBackend();
}
}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Bench state;
    bench = &state;
    state.desktop = qgetenv("ZARN_BENCH_DESKTOP") == "x11" ? Desktop::x11 : Desktop::gnome;
    std::unique_ptr<ZarnTest::SettingsBus> settingsBus;
    try {
        if (state.desktop == Desktop::gnome) {
            settingsBus = std::make_unique<ZarnTest::SettingsBus>(state.environment);
            if (!settingsBus->isRunning()) throw std::runtime_error(settingsBus->failure().toStdString());
        }
        startServer();
        std::shared_ptr<Platform::DesktopBackend> backend = desktopBackend(state.desktop);
        const std::string backendName = backend->name().toStdString();
        auto api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = QUrl(state.origin + QStringLiteral("/v3")), .jwtSecret = kSecret},
            &state.session, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> { co_return benchContext(); });
        auto displays = state.displays;
        state.coordinator = std::make_unique<ZarnKit::WallpaperApplyCoordinator>(
            api, std::make_shared<ZarnKit::WallpaperDownloadService>(&state.session),
            std::make_shared<ZarnKit::DesktopWallpaperService>(backend, displays),
            [displays](const ZarnKit::DisplayTarget& target) { return displays->targetResolution(target); },
            [](const ZarnKit::WallpaperApplyActivity& activity) {
                // Each report ends the step before it.
                static const std::map<std::size_t, std::string> ended{
                    {2, "coordinator record"}, {3, "coordinator image"}, {4, "coordinator desktop"}};
                const auto step = ended.find(activity.value().index());
                if (step != ended.end() && bench->stepTimer.isValid())
                    bench->measured[step->second].push_back(secondsSince(bench->stepTimer));
                bench->stepTimer.start();
            });
        // One change first, so that neither side pays for a cold start.
        Platform::waitFor(state.coordinator->apply(ZarnKit::WallpaperSource::today, ZarnKit::DisplayTarget::allDisplays()));
        state.measured.clear();
        benchmark::RunSpecifiedBenchmarks();
        printSummary(backendName.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarn-bench-apply: %s\n", e.what());
        state.server.kill();
        state.server.waitForFinished();
        return 1;
    }
    state.server.terminate();
    state.server.waitForFinished();
    benchmark::Shutdown();
    return 0;
}
