// Throughput of the file log and of the settings suite.
#include "Velmora/Logging/Logging.h"
#include "ZarnKit/Logging.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_ClogIntoFileLog(benchmark::State& state)
{
    static const bool ready = [] {
        Platform::LogRegistry::shared().removeAllForTesting();
        Velmora::Logging::setupLoggerInDirectory(scratch().path() + QStringLiteral("/logs"), false, true);
        return true;
    }();
    (void)ready;
    int i = 0;
    for (auto _ : state) {
        ZarnKit::clog(Velmora::LogLevel::info, [&] { return QStringLiteral("Fetched wallpaper %1 in 0.123s").arg(i++); });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClogIntoFileLog);

void BM_SettingsWriteWithSynchronize(benchmark::State& state)
{
    qputenv("XDG_CONFIG_HOME", (scratch().path() + QStringLiteral("/config")).toUtf8());
    auto* suite = Platform::UserDefaults::suite(QStringLiteral("bench.settings"));
    // A suite of a realistic size: a few dozen settings.
    for (int key = 0; key < 40; ++key) suite->set(QStringLiteral("setting%1").arg(key), QStringLiteral("value %1").arg(key));
    qlonglong counter = 0;
    for (auto _ : state) {
        suite->set(QStringLiteral("$zarn_reviewAppActiveCount"), ++counter);
        benchmark::DoNotOptimize(suite->synchronize());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsWriteWithSynchronize);

// set() on this thread while the suite's writer writes a large suite again
// and again (state.range(0) x 2,300 small records, about 1 MB of file each;
// file_MB is its size): the time of one set(), and the longest one, which
// waits whenever the writer holds the values. Goal: the longest stays well
// under a frame (16 ms) with a file of several MB.
void BM_SetWhileALargeSuiteIsWritten(benchmark::State& state)
{
    qputenv("XDG_CONFIG_HOME", (scratch().path() + QStringLiteral("/config")).toUtf8());
    auto* suite = Platform::UserDefaults::suite(QStringLiteral("bench.large.%1").arg(state.range(0)));
    QVariantList records;
    for (qint64 i = 0; i < state.range(0) * 2300; ++i)
        records.append(QVariantMap{{QStringLiteral("id"), i}, {QStringLiteral("date"), QStringLiteral("2024-05-01T12:00:00Z")},
                                   {QStringLiteral("url"), QStringLiteral("https://example.test/images/%1").arg(i)}});
    suite->set(QStringLiteral("records"), records);
    suite->flush();
    qlonglong counter = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        suite->set(QStringLiteral("counter"), ++counter);
        longestNs = std::max(longestNs, clock.nsecsElapsed());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    suite->flush();
    state.counters["longest_set_ms"] = static_cast<double>(longestNs) / 1e6;
    state.counters["file_MB"] = static_cast<double>(QFileInfo(suite->filePath()).size()) / 1e6;
}
BENCHMARK(BM_SetWhileALargeSuiteIsWritten)->Arg(1)->Arg(3)->Iterations(5000);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
