// Large image downloads through the wallpaper download service against
// `curl -o FILE` of the same address, from the local catalogue server (its own
// process) on loopback, and the service's peak memory per download.
//
//   zarn-bench-download [google benchmark flags]
//
// Throughput is the body's size over the time of one whole download: for the
// service the wall time of the call (connection, transfer, moves into the
// cache), for curl its own %{time_total} (connection and transfer, without
// the start of its process). Both write into the same temporary folder.
// Peak memory is the growth of this process's VmHWM over its VmRSS before the
// download, with the high-water mark reset first (/proc/self/clear_refs).
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "Platform/Await.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace {
constexpr qint64 kMiB = 1024 * 1024;
constexpr int kRuns = 7;

struct Measurement {
    double seconds = 0;
    qint64 peakGrowthKiB = 0;
};

struct Bench {
    QTemporaryDir root;
    QProcess server;
    QString origin;
    QNetworkAccessManager session;
    std::unique_ptr<ZarnKit::WallpaperDownloadService> service;
    std::map<std::pair<std::string, qint64>, std::vector<Measurement>> measured;  // (client, MiB)
};
Bench* bench = nullptr;

QString addressOf(qint64 bytes) { return bench->origin + QStringLiteral("/bulk-images/%1").arg(bytes); }

void checkSize(const QString& path, qint64 bytes)
{
    if (QFileInfo(path).size() != bytes) throw std::runtime_error("short download: " + path.toStdString());
}

void serviceDownload(benchmark::State& state)
{
    const qint64 bytes = state.range(0) * kMiB;
    qint64 largestGrowth = 0;
    for (auto _ : state) {
        if (!ZarnBench::resetPeakMemory()) throw std::runtime_error("cannot reset VmHWM");
        const qint64 before = ZarnBench::memoryKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        const QUrl file = Platform::waitFor(bench->service->download(state.range(0), QUrl(addressOf(bytes))));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const Measurement measurement{seconds, ZarnBench::memoryKiB("VmHWM") - before};
        state.SetIterationTime(seconds);
        checkSize(file.toLocalFile(), bytes);
        QFile::remove(file.toLocalFile());
        bench->measured[{"service", state.range(0)}].push_back(measurement);
        largestGrowth = std::max(largestGrowth, measurement.peakGrowthKiB);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_growth_KiB"] = static_cast<double>(largestGrowth);
}

void curlDownload(benchmark::State& state)
{
    const qint64 bytes = state.range(0) * kMiB;
    const QString path = bench->root.filePath(QStringLiteral("curl-download"));
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"), path, QStringLiteral("-w"),
                                            QStringLiteral("%{time_total}"), addressOf(bytes)});
        if (!curl.waitForFinished(600'000) || curl.exitCode() != 0) throw std::runtime_error("curl failed");
        const double seconds = curl.readAllStandardOutput().trimmed().toDouble();
        if (seconds <= 0) throw std::runtime_error("curl reported no time");
        state.SetIterationTime(seconds);
        checkSize(path, bytes);
        QFile::remove(path);
        bench->measured[{"curl", state.range(0)}].push_back({seconds, 0});
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(serviceDownload)->Arg(50)->Arg(200)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(curlDownload)->Arg(50)->Arg(200)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

void printSummary()
{
    std::printf("\nmedians of %d runs\n%-6s %13s %13s %7s %22s\n", kRuns, "MiB", "service MiB/s", "curl MiB/s", "ratio",
                "service peak +KiB max");
    for (const qint64 mib : {50, 200}) {
        std::vector<double> service, curl;
        qint64 peak = 0;
        for (const Measurement& m : bench->measured[{"service", mib}]) {
            service.push_back(static_cast<double>(mib) / m.seconds);
            peak = std::max(peak, m.peakGrowthKiB);
        }
        for (const Measurement& m : bench->measured[{"curl", mib}])
            curl.push_back(static_cast<double>(mib) / m.seconds);
        if (service.empty() || curl.empty()) continue;
        const double s = ZarnBench::median(service), c = ZarnBench::median(curl);
        std::printf("%-6lld %13.0f %13.0f %7.2f %22lld\n", static_cast<long long>(mib), s, c, s / c, static_cast<long long>(peak));
    }
}

void startServer()
{
    bench->origin = ZarnBench::startCatalogueServer(bench->server, QStringLiteral(ZARN_CATALOGUE_SERVER), QStringLiteral("bench-secret-0123456789abcdefghij"));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Bench state;
    bench = &state;
    qputenv("XDG_CACHE_HOME", state.root.filePath(QStringLiteral("cache")).toUtf8());
    state.service = std::make_unique<ZarnKit::WallpaperDownloadService>(&state.session);
    try {
        startServer();
        // One small download first, so that no client pays for a cold start.
        QFile::remove(Platform::waitFor(state.service->download(0, QUrl(addressOf(kMiB)))).toLocalFile());
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarn-bench-download: %s\n", e.what());
        state.server.kill();
        state.server.waitForFinished();
        return 1;
    }
    printSummary();
    state.server.terminate();
    state.server.waitForFinished();
    benchmark::Shutdown();
    return 0;
}
