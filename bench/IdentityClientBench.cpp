// The identity client's token requests: a valid cached token (no suspension,
// no request), and, with the local identity service, one whole refresh on
// loopback (token request, commit to the session's keychain). Run inside the
// test session.
#include "ZarnKit/Auth/Logto/LogtoClient.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"

#ifdef ZARN_BENCH_IDENTITY_SERVER
#include "tests/support/IdentityServerFixture.h"
#endif

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ZarnKit;

namespace {

// Times token requests at two extremes: one answered from a stored token and one that refreshes
// through a real identity service. The refresh half is compiled only with
// ZARN_BENCH_IDENTITY_SERVER and uses the shared server fixture, which main must start before the
// benchmarks run. Both store tokens ahead of the timed loop, so that setup is not counted.
void cachedAccessToken(benchmark::State& state)
{
    LogtoClient client(LogtoConfig(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("benchbenchbenchbench1"), {}, {},
                                   LogtoPrompt::consent, false));
    client.credentialStore().storeSignInTokens(
        {.accessToken = "cached", .refreshToken = "r", .idToken = "i", .scope = "openid", .expiresIn = 3600}, 0);
    for (auto _ : state) benchmark::DoNotOptimize(Platform::waitFor(client.getAccessToken()));
}
BENCHMARK(cachedAccessToken);

#ifdef ZARN_BENCH_IDENTITY_SERVER
// Created in main once the application object exists; fullRefresh dereferences it without a check.
std::unique_ptr<ZarnTest::IdentityServerFixture> server;

void fullRefresh(benchmark::State& state)
{
    LogtoClient client(LogtoConfig(server->baseUrl().toString(), server->clientId()));
    const auto tokens = server->signIn("alice");
    if (!tokens) {
        state.SkipWithError("sign-in failed");
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return keeps tokens from being read while empty.
        return;
    }
    client.credentialStore().storeSignInTokens({.accessToken = tokens->accessToken, .refreshToken = tokens->refreshToken,
                                                .idToken = tokens->idToken, .scope = tokens->scope,
                                                .expiresIn = tokens->expiresIn},
                                               0);
    Platform::waitFor(client.resolveOidcConfig());  // discovery is a one-time cost
    for (auto _ : state) benchmark::DoNotOptimize(Platform::waitFor(client.refreshAccessToken()));
    // Runs after the timed loop, so this sign-in's tokens are not left behind in the store.
    client.credentialStore().clear();
}
BENCHMARK(fullRefresh)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef ZARN_BENCH_IDENTITY_SERVER
    server = std::make_unique<ZarnTest::IdentityServerFixture>();
    if (!server->start()) return 1;
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef ZARN_BENCH_IDENTITY_SERVER
    // Released here, while the application object still exists, not during static destruction
    // after main.
    server.reset();
#endif
    return 0;
}
