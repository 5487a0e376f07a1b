// The real program, signed in, ended by SIGTERM while the identity service has
// rotated its refresh token and the keychain (the real gnome-keyring, on a bus
// of this test's own) does not answer: the next start, once the keychain
// answers again, keeps the sign-in with the newest token, and what the quit
// kept for it is gone once the keychain holds it.
#include "tests/support/FavoritesServers.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {
const QString kAlice = QStringLiteral("alice");
// zarn's quit takes at most 5 s from the signal; the rest is for a loaded machine.
constexpr int kQuitLimitMs = 8000;
const QString kSignedOut = QStringLiteral("[Auth] logOut called");
}  // namespace

class ZarnRotatedTokenAtQuitTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment home_;
    std::unique_ptr<ZarnTest::PrivateKeyring> keyring_;
    ZarnTest::FavoritesServers servers_;
    std::shared_ptr<ZarnKit::AuthManager> auth_;

    QString keptToken() const { return home_.dataHome() + QStringLiteral("/zarn/keychain-pending.json"); }

    void startZarn(QProcess& zarn)
    {
        QProcessEnvironment variables = keyring_->onThisBus(home_.processEnvironment());
        variables.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        zarn.setProcessEnvironment(variables);
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());
    }

    void quit(QProcess& zarn)
    {
        zarn.terminate();
        QVERIFY2(QTest::qWaitFor([&] { return zarn.state() == QProcess::NotRunning; }, kQuitLimitMs),
                 qPrintable(QStringLiteral("zarn did not end within its quit's bound\n") + home_.zarnLog()));
        QVERIFY2(zarn.exitStatus() == QProcess::NormalExit && zarn.exitCode() == 0, qPrintable(home_.zarnLog()));
    }

private slots:
    void initTestCase()
    {
        keyring_ = std::make_unique<ZarnTest::PrivateKeyring>();
        QVERIFY2(keyring_->isRunning(), qPrintable(keyring_->failure()));
        keyring_->serveThisProcess();
        QVERIFY2(servers_.start(), qPrintable(servers_.failure()));
    }

    // A case that failed with the keyring paused leaves it answering.
    void cleanup() { keyring_->resume(); }

    void aRotatedTokenOutlivesAQuitWhileTheKeychainIsStopped()
    {
        ZarnTest::IdentityServerFixture& identity = servers_.identity();
        // Access tokens that expire at once: zarn's first use refreshes, and the service rotates.
        QVERIFY(identity.setAccessTokenLifetime(1));
        auth_ = servers_.signedIn(kAlice);
        QTest::qWait(1100);
        // That refresh is answered 3 s late, by when the keychain does not answer.
        QVERIFY(identity.setFault(QStringLiteral("token"), 0, 3000));
        const int refreshes = identity.requestCount(QStringLiteral("token"));

        QProcess first;
        startZarn(first);
        QTRY_VERIFY_WITH_TIMEOUT(identity.requestCount(QStringLiteral("token")) > refreshes, 30000);
        keyring_->pause();
        QTRY_VERIFY_WITH_TIMEOUT(home_.zarnLog().contains(QStringLiteral("[Auth] Refreshed token not persisted")), 20000);
        quit(first);
        QVERIFY2(QFile::exists(keptToken()), qPrintable(home_.zarnLog()));
        QCOMPARE(QFile::permissions(keptToken()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        // The keychain answers again only after the quit; the next start refreshes.
        keyring_->resume();
        const qsizetype firstRun = home_.zarnLog().size();
        const int refreshesSince = identity.requestCount(QStringLiteral("token"));
        QProcess next;
        startZarn(next);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(keptToken()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(identity.requestCount(QStringLiteral("token")) > refreshesSince, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(home_.zarnLog().indexOf(QStringLiteral("[Auth] getAccessToken requested"), firstRun) >= 0, 20000);
        QTest::qWait(2000);
        const QString log = home_.zarnLog().mid(firstRun);
        quit(next);
        QVERIFY2(!log.contains(kSignedOut) && !log.contains(QStringLiteral("invalid_grant")), qPrintable(log));
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnRotatedTokenAtQuitTest)
#include "tst_ZarnRotatedTokenAtQuit.moc"
