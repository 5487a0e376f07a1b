// Throughput of the file log and of the settings suite.
#include "Velmora/Logging/Logging.h"
#include "ZarnKit/Logging.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
