// One standard catalogue request (GET of today's wallpaper, a small JSON)
// against the local catalogue server on loopback, through the HTTP layer and
// as a bare QNetworkAccessManager GET of the same URL with the same headers.
// The server runs as its own process, as it would for a local run.
#include "ZarnKit/API/HTTPSession.h"

#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnTodayWallpaper.h"

#include "Platform/Await.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {
// main starts the catalogue server as a child process, takes the origin from the first line it
// prints, and fills the URL and the signed header that the benchmarks then read. The benchmarks
// form two pairs, raw bytes and decoded record, each measured through a bare manager and through
// HTTPSession. An iteration sends one request and blocks in Platform::waitFor until it is done, so
// requests never overlap. The secret goes both into the server's environment and into the signer,
// so both sides hold the same key.
const QByteArray kSecret = QByteArrayLiteral("bench-secret-0123456789abcdefghij");

// This and the header value below stay empty until main fills them; requests read them when they
// are built, so no benchmark may run earlier.
QString todayURL;
QByteArray authorization;

// Built anew in each iteration, as bareGet builds its own request, so both sides of a pair pay for
// it. Keep the headers the same as in bareGet, or the pair compares different requests.
ZarnKit::HTTPRequest standardRequest()
{
    return {.url = todayURL, .headers = {{"Accept", "application/json"}, {"Authorization", authorization}}};
}

// As Qt asks: a finished reply is deleted later, not in its own signal.
QCoro::Task<QByteArray> bareGet(QNetworkAccessManager& manager)
{
    QNetworkRequest request{QUrl(todayURL)};
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager.get(request);
    co_await reply;
    // deleteLater only queues the deletion for the event loop, so the reply is still alive for
    // readAll below.
    reply->deleteLater();
    co_return reply->readAll();
}

void BM_BareQNetworkAccessManagerGet(benchmark::State& state)
{
    // One manager serves the whole loop: its construction is not timed, and a connection it keeps
    // open can be used again.
    QNetworkAccessManager manager;
    for (auto _ : state) benchmark::DoNotOptimize(Platform::waitFor(bareGet(manager)));
    state.SetItemsProcessed(state.iterations());
}
// Real time, because this thread mostly waits while the server works in another process; its own
// CPU time would leave that out.
BENCHMARK(BM_BareQNetworkAccessManagerGet)->UseRealTime();

void BM_HTTPSessionStandardRequest(benchmark::State& state)
{
    const ZarnKit::HTTPSession& session = ZarnKit::HTTPSession::shared();
    for (auto _ : state) benchmark::DoNotOptimize(Platform::waitFor(session.send(standardRequest())).data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HTTPSessionStandardRequest)->UseRealTime();

// The same two with the answer decoded into its record.
void BM_BareQNetworkAccessManagerGetDecoded(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::Json::decode<ZarnPublicAPI::ZarnTodayWallpaper>(Platform::waitFor(bareGet(manager))));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQNetworkAccessManagerGetDecoded)->UseRealTime();

void BM_HTTPSessionStandardRequestDecoded(benchmark::State& state)
{
    const ZarnKit::HTTPSession& session = ZarnKit::HTTPSession::shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::waitFor(session.decode<ZarnPublicAPI::ZarnTodayWallpaper>(standardRequest())));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HTTPSessionStandardRequestDecoded)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
    server.setProcessEnvironment(environment);
    // Only stderr is passed through to the bench's own; stdout stays readable here, which the
    // origin line needs.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 conventionally asks for any free port, hence the origin is read back instead of being
    // fixed.
    server.start(QStringLiteral(ZARN_CATALOGUE_SERVER), {QStringLiteral("--port"), QStringLiteral("0")});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the catalogue server did not start\n");
        return 1;
    }
    // Trimmed because readLine keeps the line break, which would otherwise sit in the middle of
    // the URL.
    const QString origin = QString::fromUtf8(server.readLine()).trimmed();
    todayURL = origin + QStringLiteral("/v3/wallpapers/today");
    const ZarnPublicAPI::ZarnRequestContext context{
        .issuer = QStringLiteral("app.zarn.macos"),
        .subject = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        .metadata = {.lang = "en", .build = "42", .region = "GB", .osVersion = "Debian GNU/Linux 12",
                     .timezone = "Europe/London", .deviceSize = "2560x1440x1"},
    };
    // Signed once with the present time; all requests of the run share this token, so signing is
    // not measured.
    authorization =
        "Bearer " + ZarnPublicAPI::ZarnRequestSigner::authorizationToken(context, kSecret, Platform::Timestamp::now()).toLatin1();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.terminate();
    // Waits for the child to exit, since destroying a QProcess that still runs kills it.
    server.waitForFinished();
    return 0;
}
