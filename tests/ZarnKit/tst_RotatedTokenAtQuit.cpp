// A refresh token the service rotated while the keychain (the real
// gnome-keyring, on a bus of this test's own) does not answer outlives the
// program's end: the quit keeps it, readable by the user only, and the next
// start hands it to the keychain and refreshes with it, however late the
// keychain answers.
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"
#include "Platform/KeychainSpill.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QtTest>

using namespace std::chrono_literals;
using namespace ZarnKit;
using namespace ZarnTest;

namespace {
const QString kAlice = QStringLiteral("alice@example.test");
}  // namespace

class RotatedTokenAtQuitTest : public QObject {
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
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        log_ = LogCapture::install();
    }

    // A case that failed with the keyring paused leaves it answering.
    void cleanup() { keyring_->resume(); }

    void cleanupTestCase() { keyring_.reset(); }

    void theNewestTokenReachesTheNextStart_data()
    {
        QTest::addColumn<bool>("answersAfterTheQuit");
        QTest::newRow("the keyring answers after the quit") << true;
        QTest::newRow("the keyring answers in time") << false;
    }

    void theNewestTokenReachesTheNextStart()
    {
        QFETCH(bool, answersAfterTheQuit);
        QVERIFY(server_.reset());
        // Access tokens that expire at once: each use refreshes, and the service rotates.
        QVERIFY(server_.setAccessTokenLifetime(1));
        const QString spill = Platform::KeychainSpill::defaultPath();
        const std::shared_ptr<Platform::KeychainBackend> ended = Platform::makeSecretServiceKeychainBackend();
        Platform::Keychain::setDefaultBackend(ended);
        QString rotated;
        {
            AuthManager manager{AuthManager::Options{}};
            signInWithCode(server_, manager, AuthFirstStep::Kind::email, kAlice);
            QVERIFY(manager.isAuthenticated());
            const QString signedIn = manager.client().refreshToken().value_or(QString());
            QTest::qWait(1100);
            if (answersAfterTheQuit) keyring_->pause();
            QVERIFY(!Platform::waitFor(manager.client().getAccessToken()).isEmpty());
            rotated = manager.client().refreshToken().value_or(QString());
            QVERIFY(!rotated.isEmpty() && rotated != signedIn);
            // The quit.
            QCOMPARE(Platform::Keychain::finishChanges(500ms), !answersAfterTheQuit);
        }
        QCOMPARE(QFile::exists(spill), answersAfterTheQuit);
        if (answersAfterTheQuit) {
            // Qt adds the user's own bits beside the owner's.
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther | QFile::ExeOwner;
            QCOMPARE(QFile::permissions(spill) & others, QFile::Permissions());
            QVERIFY(!log_->messages(Platform::LogFlag::warning, QStringLiteral("KeychainWorker")).join(u'\n').contains(rotated));
        }

        // The next start, with the keyring still silent: the ended run's
        // writes died with it, what it kept is read at once.
        Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
        AuthManager next{AuthManager::Options{}};
        QVERIFY(next.isAuthenticated());
        QCOMPARE(next.client().refreshToken(), std::optional(rotated));
        if (answersAfterTheQuit) {
            keyring_->resume();
            // What the ended run had queued in this process lands now; it
            // wrote the same newest token.
            QVERIFY(ended->finishChanges(10s));
        }
        QTest::qWait(1100);
        QVERIFY(!Platform::waitFor(next.client().getAccessToken()).isEmpty());
        QVERIFY(next.isAuthenticated());
        QVERIFY(keychainHasRunWhatWasAsked());
        QCOMPARE(keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kRefreshTokenKey),
                 next.client().refreshToken());
        QTRY_VERIFY(!QFile::exists(spill));
        Platform::waitFor(next.logOut());
    }
};

ZARN_TEST_MAIN(RotatedTokenAtQuitTest)
#include "tst_RotatedTokenAtQuit.moc"
