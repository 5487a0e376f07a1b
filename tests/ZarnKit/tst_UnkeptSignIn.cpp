// A sign-in whose tokens the keychain (the real gnome-keyring, on a bus of
// this test's own) does not take: it lasts until quitting, the log says why,
// the user is told once, and a locked keyring is asked to unlock once a start.
// The same keychain keeps no refreshed token (the log says why) and removes
// no signed-out one (the log says why, and the user is told once).
#include "ZarnKit/Auth/AuthManager.h"

#include "Platform/Keychain.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;

namespace {

// The rows run in this order: a locked keyring stays locked, and the last
// row ends it.
enum class Keyring { paused, locked, absent };

const QString kAlice = QStringLiteral("alice@example.test");

}  // namespace

Q_DECLARE_METATYPE(Keyring)

class UnkeptSignInTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    std::unique_ptr<PrivateKeyring> keyring_;
    IdentityServerFixture server_;
    std::shared_ptr<LogCapture> log_;

private slots:
    void initTestCase()
    {
        keyring_ = std::make_unique<PrivateKeyring>();
        QVERIFY2(keyring_->isRunning(), qPrintable(keyring_->failure()));
        keyring_->serveThisProcess();
        QVERIFY(keyring_->countUnlockCalls());
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        log_ = LogCapture::install();
    }

    void cleanupTestCase() { keyring_.reset(); }

    void aSignInTheKeychainDoesNotTakeIsToldOnce_data()
    {
        QTest::addColumn<Keyring>("keyring");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("removalReason");
        const QString late = QStringLiteral("Keychain error: The keychain did not answer in time");
        const QString locked = QStringLiteral("Keychain error: The keyring is locked");
        QTest::newRow("not answering") << Keyring::paused << late << late;
        QTest::newRow("locked") << Keyring::locked << locked << locked;
        QTest::newRow("no Secret Service") << Keyring::absent << "Keychain error: Couldn't store the item"
                                           << "Keychain error: Couldn't remove the item";
    }

    void aSignInTheKeychainDoesNotTakeIsToldOnce()
    {
        QFETCH(Keyring, keyring);
        QFETCH(QString, reason);
        QFETCH(QString, removalReason);
        QVERIFY(server_.reset());
        log_->clear();
        if (keyring == Keyring::locked) QVERIFY(keyring_->lock());
        if (keyring == Keyring::paused) keyring_->pause();
        if (keyring == Keyring::absent) keyring_->stop();
        // A new start: a keychain of its own and a new manager.
        Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
        QCOMPARE(keyring_->unlockCalls(), 0);
        AuthManager manager{AuthManager::Options{}};

        const QString signOutLine =
            QStringLiteral("[Auth] Signed-out tokens not removed from the keychain, the next start may sign in again: ");
        const auto errors = [this] { return log_->messages(Platform::LogFlag::error, QStringLiteral("LogtoClient")); };
        QString idToken;
        for (int signIn = 0; signIn < 2; ++signIn) {
            signInWithCode(server_, manager, AuthFirstStep::Kind::email, kAlice);
            QVERIFY(manager.isAuthenticated());
            // Told after the first sign-in only.
            QCOMPARE(manager.takeUnkeptSignIn(), signIn == 0);
            QVERIFY(!manager.takeUnkeptSignIn());
            // The service rotates the refresh token.
            QVERIFY(!Platform::waitFor(manager.client().refreshAccessToken()).isEmpty());
            idToken = manager.client().idToken().value_or(QString());
            const qsizetype before = errors().filter(signOutLine).size();
            Platform::waitFor(manager.logOut());
            QVERIFY(!manager.isAuthenticated());
            const QStringList said = errors().filter(signOutLine);
            QCOMPARE(said.size(), before + 1);
            QVERIFY2(said.last().startsWith(signOutLine + removalReason), qPrintable(said.last()));
            // Told after the first sign-out only.
            QCOMPARE(manager.takeUnremovedSignIn(), signIn == 0);
            QVERIFY(!manager.takeUnremovedSignIn());
        }
        const QStringList logged = errors();
        const auto saidTwice = [&logged](const QString& line, const QString& why) {
            const QStringList said = logged.filter(line);
            return said.size() == 2 && said.first().startsWith(line + why) && said.last().startsWith(line + why);
        };
        QVERIFY2(saidTwice(QStringLiteral("[Auth] Initial token not persisted, the sign-in lasts until quitting: "), reason),
                 qPrintable(logged.join('\n')));
        QVERIFY2(saidTwice(QStringLiteral("[Auth] Refreshed token not persisted, the sign-in lasts until quitting: "),
                           reason),
                 qPrintable(logged.join('\n')));
        QCOMPARE(log_->messages(Platform::LogFlag::info, QStringLiteral("LogtoClient"))
                     .filter(QStringLiteral("Initial token persisted"))
                     .size(),
                 0);
        // No token in the log.
        QVERIFY(!idToken.isEmpty());
        for (const Platform::LogFlag flag : {Platform::LogFlag::info, Platform::LogFlag::error})
            QVERIFY(!log_->messages(flag, QStringLiteral("LogtoClient")).join('\n').contains(idToken));
        // The start's reads and the later writes asked for an unlock once.
        QCOMPARE(keyring_->unlockCalls(), keyring == Keyring::locked ? 1 : 0);
        if (keyring != Keyring::paused) return;
        keyring_->resume();
        // The changes that waited reach the keyring, the last sign-out included.
        QVERIFY(keychainHasRunWhatWasAsked());
        QCOMPARE(keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kAccessTokenMapKey),
                 std::optional(LogtoCredentialStore::encodeAccessTokenMap({})));
        QCOMPARE(keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey),
                 std::nullopt);
    }
};

ZARN_TEST_MAIN(UnkeptSignInTest)
#include "tst_UnkeptSignIn.moc"
