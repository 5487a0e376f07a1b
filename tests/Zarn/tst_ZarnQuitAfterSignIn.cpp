// The real program quit with SIGTERM right after it is signed in, over and
// over, while its favourites store's worker hands many favourites made while
// signed out to the user: every quit ends within the quit's bound with status
// 0, after the store's connection was closed, and the store is whole
// afterwards (handed over whole or not at all).
//
// ZARN_QUIT_ROUNDS sets the number of rounds (20 by default).
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/ModelContainer.h"

#include "Platform/Await.h"

#include "tests/support/FavoritesServers.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

constexpr int kTimeoutMs = 60000;
// zarn's quit takes at most 5 s from the signal; the rest is for a loaded machine.
constexpr int kQuitLimitMs = 8000;
constexpr int kSignedOutFavorites = 60000;
const QString kAlice = QStringLiteral("alice");

int rounds()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("ZARN_QUIT_ROUNDS", &ok);
    return ok && asked > 0 ? asked : 20;
}

// The favourites of each owner in the store at `path`: (anonymous, the user's).
std::pair<int, int> owners(const QString& path)
{
    const QString name = QStringLiteral("quit-check");
    std::pair<int, int> counts{-1, -1};
    {
        QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        store.setDatabaseName(path);
        if (store.open()) {
            QSqlQuery query(store);
            if (query.exec(QStringLiteral("SELECT SUM(userId IS NULL), SUM(userId IS NOT NULL) FROM favorites")) &&
                query.next())
                counts = {query.value(0).toInt(), query.value(1).toInt()};
        }
    }
    QSqlDatabase::removeDatabase(name);
    return counts;
}

}  // namespace

class ZarnQuitAfterSignInTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    ZarnTest::FavoritesServers servers_;
    QTemporaryDir templates_;
    std::shared_ptr<ZarnKit::AuthManager> auth_;

    QString templateStore() const { return templates_.filePath(QStringLiteral("default.store")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(servers_.start(), qPrintable(servers_.failure()));
        auth_ = std::make_shared<ZarnKit::AuthManager>();
        // Favourites made while signed out, long ago: the sign-in hands them over.
        QList<ZarnKit::LegacyFavoriteSnapshot> snapshots;
        for (qint64 id = 1; id <= kSignedOutFavorites; ++id)
            snapshots.push_back({.wallpaperId = id,
                                 .mediumThumbnail = QStringLiteral("https://img/%1").arg(id),
                                 .createdAt = Platform::Timestamp::fromSecondsSince1970(1'600'000'000 + id)});
        ZarnKit::FavoriteDataActor writer(ZarnKit::ModelContainer::onDisk(templateStore()));
        QCOMPARE(Platform::waitFor(writer.importLegacyFavorites(snapshots, std::nullopt, {})), kSignedOutFavorites);
    }

    void cleanupTestCase() { ZarnTest::identityClientKeychain().removeAll(); }

    void everyQuitRightAfterASignInEndsCleanly()
    {
        const int total = rounds();
        for (int round = 1; round <= total; ++round) {
            ZarnTest::TestEnvironment home;
            const QString store = home.dataHome() + QStringLiteral("/zarn/default.store");
            QVERIFY(QDir().mkpath(home.dataHome() + QStringLiteral("/zarn")));
            QVERIFY(QFile::copy(templateStore(), store));
            // A completed sign-in of alice, as the program keeps it.
            ZarnTest::identityClientKeychain().removeAll();
            servers_.signIn(*auth_, kAlice);

            QProcess zarn;
            QProcessEnvironment variables = home.processEnvironment();
            variables.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
            zarn.setProcessEnvironment(variables);
            zarn.start(QStringLiteral(ZARN_EXECUTABLE));
            QVERIFY(zarn.waitForStarted());
            // The first sync of the signed-in user opens the store (its journal
            // appears) and hands the signed-out favourites over: quit then.
            QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(store + QStringLiteral("-wal")), qPrintable(home.zarnLog()),
                                      kTimeoutMs);
            zarn.terminate();
            QVERIFY2(QTest::qWaitFor([&] { return zarn.state() == QProcess::NotRunning; }, kQuitLimitMs),
                     qPrintable(QStringLiteral("round %1: zarn did not end within its quit's bound\n%2")
                                    .arg(round)
                                    .arg(home.zarnLog())));
            // The store's connection was closed before the process ended: SQLite
            // then folds the journal into the file and removes it.
            const bool leftOpen = QFile::exists(store + QStringLiteral("-wal"));
            const QString log = home.zarnLog();
            std::printf("round %d: exit status %d, code %d, store %s\n", round, int(zarn.exitStatus()), zarn.exitCode(),
                        leftOpen ? "left open" : "closed");
            std::fflush(stdout);
            QVERIFY2(zarn.exitStatus() == QProcess::NormalExit && zarn.exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: %2\n%3\n%4")
                                    .arg(round)
                                    .arg(zarn.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(zarn.exitCode())
                                                                                  : QStringLiteral("crashed"))
                                    .arg(log, QString::fromLocal8Bit(zarn.readAllStandardError()))));
            QVERIFY2(log.contains(QStringLiteral("]: Quitting on signal 15\n")), qPrintable(log));
            QVERIFY2(!leftOpen, qPrintable(QStringLiteral("round %1: the store was still open when zarn ended").arg(round)));
            // Handed over whole or not at all.
            const auto [anonymous, alices] = owners(store);
            QVERIFY2((anonymous == kSignedOutFavorites && alices == 0) || (anonymous == 0 && alices == kSignedOutFavorites),
                     qPrintable(QStringLiteral("%1 anonymous, %2 of alice").arg(anonymous).arg(alices)));
        }
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnQuitAfterSignInTest)
#include "tst_ZarnQuitAfterSignIn.moc"
