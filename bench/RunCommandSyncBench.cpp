// A new machine's first favourites pass against the catalogue as the run
// command starts it: zarn-catalogue-server in its own process with
// --identity-issuer, --favorites and --first-favorites, its user's N
// favourites (200,000) kept in the run's favourites store beforehand, the
// local identity service as a Node process.
//
//   BM_RunCommandFirstSync  the whole list pulled and merged into an empty
//                           store, then every row pushed back (201 batches,
//                           each already kept by the server); server_cpu_s is
//                           the server's CPU time over the pass
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-run-command-sync
//
// The same pass against the catalogue in this process is BM_FullSync of
// zarn-bench-favorite-sync; the goal is about that time.
#include "FavoriteSyncMachine.h"

#include "LocalFavorites.h"

#include "ZarnKit/Auth/ContentIdentity.h"
#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/Keychain.h"

#include "tests/support/IdentityClientTesting.h"
#include "tests/support/IdentityServerFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

const QByteArray kSecret = QByteArrayLiteral("run-command-bench-secret-0123456789");
constexpr int kFavorites = 200'000;

std::shared_ptr<ZarnKit::AuthManager> auth;
QString user;
qint64 serverPid = 0;

// The subject of a token, which the catalogue keeps favourites under.
QString subjectOf(const QString& token)
{
    const QByteArray payload = QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("sub")).toString();
}

// The server's user and system time so far, in seconds.
double serverCPUSeconds()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(serverPid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The store of a run that had synchronised `count` favourites of `user` long ago.
void seedStore(const QString& path, int count)
{
    ZarnTesting::FavoriteTable table;
    auto& favorites = table[user];
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    for (qint64 id = 1; id <= count; ++id)
        favorites.insert(id, {.createdAt = old, .updatedAt = old.addSecs(id), .receivedAt = old.addSecs(id)});
    ZarnTesting::LocalFavoriteStore store(path);
    if (!store.keep(user, favorites)) throw std::runtime_error("cannot write the favourites store");
}

QString startServer(QProcess& server, const QUrl& issuer, const QString& store)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(ZARN_CATALOGUE_SERVER),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--identity-issuer"), issuer.toString(),
                  QStringLiteral("--favorites"), store, QStringLiteral("--first-favorites")});
    if (!server.waitForStarted() || !server.waitForReadyRead(60'000))
        throw std::runtime_error("the catalogue server did not start");
    serverPid = server.processId();
    return QString::fromUtf8(server.readLine()).trimmed();
}

void BM_RunCommandFirstSync(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto machine = std::make_unique<ZarnBench::FavoriteSyncMachine>(*auth);
        const double cpuBefore = serverCPUSeconds();
        state.ResumeTiming();
        const bool done = machine->pass(user);
        state.PauseTiming();
        cpu += serverCPUSeconds() - cpuBefore;
        const auto rows = Platform::waitFor(machine->store().getFavorites(true, user));
        machine.reset();
        if (!done || rows.size() != kFavorites) {
            state.SkipWithError("the pass did not finish or did not take the whole list");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["server_cpu_s"] = state.iterations() ? cpu / double(state.iterations()) : 0;
    state.SetItemsProcessed(state.iterations() * kFavorites);
}
BENCHMARK(BM_RunCommandFirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ZarnTest::TestEnvironment environment;
    ZarnTest::IdentityServerFixture identity;
    if (!identity.start()) {
        std::fprintf(stderr, "cannot start the identity service: %s\n", qPrintable(identity.failure()));
        return 1;
    }
    identity.useForApplication();
    Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
    ZarnTest::identityClientKeychain().removeAll();
    const auto tokens = identity.signIn(QStringLiteral("alice"));
    if (!tokens) {
        std::fprintf(stderr, "cannot sign in: %s\n", qPrintable(identity.failure()));
        return 1;
    }
    user = subjectOf(tokens->idToken);

    QTemporaryDir folder;
    QProcess server;
    try {
        const QString store = folder.filePath(QStringLiteral("catalogue-favorites.sqlite"));
        seedStore(store, kFavorites);
        qputenv("ZARN_PUBLIC_API_HOST", startServer(server, identity.issuer(), store).toUtf8());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarn-bench-run-command-sync: %s\n", e.what());
        return 1;
    }
    qputenv("ZARN_PUBLIC_API_SECRET", kSecret);
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    auth = std::make_shared<ZarnKit::AuthManager>();
    ZarnTest::storeTokens(auth->client(), *tokens);
    ZarnKit::ContentIdentity::setCurrent(auth);
    // A slow server's pass is timed, not given up on.
    const Platform::ScopedWaitBound bound(std::chrono::minutes(30));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ZarnKit::ContentIdentity::setCurrent(nullptr);
    auth.reset();
    ZarnTest::identityClientKeychain().removeAll();
    server.terminate();
    server.waitForFinished();
    return 0;
}
