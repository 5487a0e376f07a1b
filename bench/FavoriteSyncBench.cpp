// The favourites synchroniser's pass for a signed-in user against the local
// catalogue server and the local identity service on loopback:
//
//   BM_Pull             one pull of the whole list of N favourites: the
//                       request, the answer (its size as answer_MB) and the
//                       decoded list
//   BM_FullSync         a new machine's first pass over N favourites (10,000,
//                       100,000 and 200,000): the whole list pulled and merged
//                       into an empty store, then every row pushed
//   BM_IncrementalPass  a pass with nothing changed on either side
//   BM_MemoryAfterFirstSync
//                       the process's RSS idle (servers up, nothing seeded),
//                       with the server's list seeded, at the peak of a new
//                       machine's first pass over 200,000 favourites, and
//                       20 s after it (the machine kept, the event loop
//                       running); after_trim_MiB is after_MiB once the
//                       allocator is asked to trim, from the benchmark
//                       itself. The server's list stays in after_MiB, not
//                       in idle_MiB: program_after_MiB is after_MiB less
//                       the seeding's growth, what the program holds; goal:
//                       program_after_MiB within twice idle_MiB. Run it alone
//                       (--benchmark_filter=BM_MemoryAfterFirstSync): the
//                       allocator keeps what earlier benchmarks freed.
//
// A pass that does not finish (a push the server refuses, such as a body over
// its limit) fails the benchmark instead of being timed.
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-favorite-sync
//
// Both servers run as in the tests: the catalogue server in this process (its
// work is counted in the times), the identity service as a Node process. The
// store is an SQLite file in a temporary folder. zarn-bench-run-command-sync
// times the first pass against the catalogue program as the run command
// starts it.
#include "FavoriteSyncMachine.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/ContentIdentity.h"

#include "tests/support/FavoritesServers.h"
#include "tests/support/TestEnvironment.h"

#include "ProcessMemory.h"

#include "Platform/Await.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <malloc.h>

namespace {

const QString kUser = QStringLiteral("alice");

ZarnTest::FavoritesServers* servers = nullptr;
std::shared_ptr<ZarnKit::AuthManager> auth;

// A pass of a new or kept machine that finished: its push recorded, every
// request answered with success.
bool passes(ZarnBench::FavoriteSyncMachine& machine)
{
    servers->server().clearRequests();
    const bool done = machine.pass(kUser);
    for (const auto& recorded : servers->server().requests())
        if (recorded.status < 200 || recorded.status > 299) return false;
    return done;
}

void failUnlessDone(benchmark::State& state, bool done)
{
    if (!done) state.SkipWithError("the pass did not finish (a request failed)");
}

// The server's list: favourites changed long ago.
void seedServer(int count)
{
    auto& favorites = servers->server().favorites()[kUser];
    favorites.clear();
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    for (qint64 id = 1; id <= count; ++id)
        favorites.insert(id, {.createdAt = old, .updatedAt = old.addSecs(id), .receivedAt = old.addSecs(id)});
}

// What arrived at the server so far counts as old news to the next pull.
void ageServer()
{
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (auto& favorite : servers->server().favorites()[kUser]) favorite.receivedAt = earlier;
}

// The size of the whole list's answer, read as the pull reads it.
qint64 answerBytes()
{
    using namespace ZarnKit;
    HTTPRequest request{.url = RequestURL(ZarnNextAPI::currentBaseURL() + QStringLiteral("/users/favorites")),
                        .headers = Platform::waitFor(ZarnNextAPI::headers(true)),
                        .maximumBodySize = kMaximumFavoritesPullBodySize};
    try {
        return Platform::waitFor(HTTPSession::shared().send(std::move(request))).body.size();
    } catch (const std::exception&) {
        return -1;
    }
}

void BM_Pull(benchmark::State& state)
{
    const int count = int(state.range(0));
    seedServer(count);
    for (auto _ : state) {
        qsizetype pulled = -1;
        try {
            pulled = Platform::waitFor(ZarnKit::ZarnNextAPI::fetchFavorites(std::nullopt)).favorites.size();
        } catch (const std::exception&) {
        }
        if (pulled != count) {
            state.SkipWithError("the pull did not bring the whole list");
            break;
        }
    }
    state.counters["answer_MB"] = double(answerBytes()) / 1e6;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Pull)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FullSync(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        seedServer(count);
        auto machine = std::make_unique<ZarnBench::FavoriteSyncMachine>(*auth);
        state.ResumeTiming();
        const bool done = passes(*machine);
        state.PauseTiming();
        const auto rows = Platform::waitFor(machine->store().getFavorites(true, kUser));
        machine.reset();
        if (rows.size() != count) state.SkipWithError("the pass did not take the whole list");
        failUnlessDone(state, done);
        if (!done || rows.size() != count) break;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FullSync)->Arg(10'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IncrementalPass(benchmark::State& state)
{
    seedServer(int(state.range(0)));
    ZarnBench::FavoriteSyncMachine machine(*auth);
    bool done = passes(machine);
    ageServer();
    done = passes(machine) && done;
    failUnlessDone(state, done);
    for (auto _ : state) {
        if (!passes(machine)) {
            failUnlessDone(state, false);
            break;
        }
    }
}
BENCHMARK(BM_IncrementalPass)->Arg(10'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryAfterFirstSync(benchmark::State& state)
{
    using ZarnBench::memoryMiB;
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const double idle = memoryMiB("VmRSS");
        seedServer(count);
        const double seeded = memoryMiB("VmRSS");
        auto machine = std::make_unique<ZarnBench::FavoriteSyncMachine>(*auth);
        ZarnBench::resetPeakMemory();
        state.ResumeTiming();
        const bool done = passes(*machine);
        state.PauseTiming();
        const double peak = memoryMiB("VmHWM");
        // The server's record of the pass's requests is the test server's, not the program's.
        servers->server().clearRequests();
        QEventLoop later;
        QTimer::singleShot(std::chrono::seconds(20), &later, &QEventLoop::quit);
        later.exec();
        state.counters["idle_MiB"] = idle;
        state.counters["seeded_MiB"] = seeded;
        state.counters["peak_MiB"] = peak;
        const double after = memoryMiB("VmRSS");
        state.counters["after_MiB"] = after;
        state.counters["program_after_MiB"] = after - (seeded - idle);
        // What of it is freed heap the allocator still keeps.
        malloc_trim(0);
        state.counters["after_trim_MiB"] = memoryMiB("VmRSS");
        failUnlessDone(state, done);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MemoryAfterFirstSync)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ZarnTest::TestEnvironment environment;
    ZarnTest::FavoritesServers fixture;
    if (!fixture.start()) {
        std::fprintf(stderr, "cannot start the servers: %s\n", qPrintable(fixture.failure()));
        return 1;
    }
    servers = &fixture;
    auth = fixture.signedIn(kUser);
    ZarnKit::ContentIdentity::setCurrent(auth);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZarnKit::ContentIdentity::setCurrent(nullptr);
    return 0;
}
