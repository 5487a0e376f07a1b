// The favourites store over an SQLite file in a temporary folder, through the
// data actor as the program uses it: adding N favourites one operation each,
// merging N server records into a store of N (every one newer, so every row
// is written, in one transaction), and listing N. Each runs at 1,000 and
// 10,000; "per_item" is the real time per favourite, which stays flat when the
// work is linear.
#include "ZarnKit/Favorites/FavoriteDataActor.h"

#include "Platform/Await.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {
using namespace ZarnKit;
using Platform::Timestamp;

const QString kUser = QStringLiteral("bench-user");

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<FavoriteDataActor> actor =
        std::make_unique<FavoriteDataActor>(ModelContainer::onDisk(dir.filePath(QStringLiteral("default.store"))));
};

QList<ZarnRemoteFavorite> serverRecords(qint64 count, qint64 updatedAt)
{
    QList<ZarnRemoteFavorite> records;
    records.reserve(count);
    for (qint64 id = 1; id <= count; ++id)
        records.push_back({.wallpaper = {.id = id, .mediumThumbnail = QStringLiteral("https://127.0.0.1/t/%1.jpg").arg(id)},
                           .isDeleted = id % 10 == 0,
                           .createdAt = Timestamp::fromMicroseconds(1'700'000'000'000'000 + id),
                           .updatedAt = Timestamp::fromMicroseconds(updatedAt + id)});
    return records;
}

// Reports one iteration's time and adds it to the run's total.
void perItem(benchmark::State& state, double seconds, double& total)
{
    state.SetIterationTime(seconds);
    total += seconds;
}

// The mean time per favourite over the run.
void report(benchmark::State& state, double total, qint64 count)
{
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_item_us"] = benchmark::Counter(total * 1e6 / count, benchmark::Counter::kAvgIterations);
}

template <typename Work>
double timed(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AddFavorites(benchmark::State& state)
{
    const qint64 count = state.range(0);
    double total = 0;
    for (auto _ : state) {
        Store store;
        perItem(state, timed([&] {
                    for (qint64 id = 1; id <= count; ++id)
                        Platform::waitFor(store.actor->addFavorite(id, QStringLiteral("https://127.0.0.1/t.jpg"), kUser));
                }),
                total);
    }
    report(state, total, count);
}
BENCHMARK(BM_AddFavorites)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MergeIntoStore(benchmark::State& state)
{
    const qint64 count = state.range(0);
    double total = 0;
    const QList<ZarnRemoteFavorite> existing = serverRecords(count, 1'700'000'000'000'000);
    const QList<ZarnRemoteFavorite> newer = serverRecords(count, 1'800'000'000'000'000);
    for (auto _ : state) {
        Store store;
        Platform::waitFor(store.actor->merge(existing, kUser));
        perItem(state, timed([&] { Platform::waitFor(store.actor->merge(newer, kUser)); }), total);
    }
    report(state, total, count);
}
BENCHMARK(BM_MergeIntoStore)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListFavorites(benchmark::State& state)
{
    const qint64 count = state.range(0);
    double total = 0;
    Store store;
    Platform::waitFor(store.actor->merge(serverRecords(count, 1'700'000'000'000'000), kUser));
    for (auto _ : state) {
        qsizetype listed = 0;
        perItem(state, timed([&] { listed = Platform::waitFor(store.actor->getFavorites(true, kUser)).size(); }), total);
        if (listed != count) state.SkipWithError("the list is incomplete");
    }
    report(state, total, count);
}
BENCHMARK(BM_ListFavorites)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    // The actor posts its notifications to the main thread's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
