// The identity client's tokens when the keychain (the real gnome-keyring, on a
// bus of this test's own) answers only after the read's time-out: "did not
// answer" is not "holds no tokens", so they are read again once it answers,
// unless a sign-in or sign-out came first.
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "Platform/Keychain.h"

#include "tests/support/PrivateKeyring.h"

#include <QtTest>

#include <atomic>
#include <memory>

using ZarnKit::LogtoCredentialStore;

namespace {

enum class Meanwhile { nothing, signIn, signOut };

}  // namespace

Q_DECLARE_METATYPE(Meanwhile)

class LateKeychainTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        keyring_ = std::make_unique<ZarnTest::PrivateKeyring>();
        QVERIFY2(keyring_->isRunning(), qPrintable(keyring_->failure()));
        // Before libsecret first connects: this process's keychain is the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring_->bus().address().toUtf8());
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey, "held-id"));
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kRefreshTokenKey,
                                "held-refresh"));
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kAccessTokenMapKey,
                                LogtoCredentialStore::encodeAccessTokenMap({})));
    }

    void cleanupTestCase() { keyring_.reset(); }

    void tokensAreReadAgainOnceTheKeychainAnswers_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<std::optional<QString>>("idToken");
        QTest::newRow("nothing else happens") << Meanwhile::nothing << std::optional<QString>("held-id");
        QTest::newRow("a sign-in comes first") << Meanwhile::signIn << std::optional<QString>("new-id");
        QTest::newRow("a sign-out comes first") << Meanwhile::signOut << std::optional<QString>();
    }

    void tokensAreReadAgainOnceTheKeychainAnswers()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(std::optional<QString>, idToken);
        // A worker of its own for each row, as a process has at its start.
        const Platform::Keychain keychain(LogtoCredentialStore::kKeychainService, QString(),
                                          Platform::makeSecretServiceKeychainBackend());
        keyring_->pause();
        LogtoCredentialStore store(keychain);
        QVERIFY(!store.snapshot().idToken);
        std::atomic<int> loadedLate = 0;
        store.whenLoadedLate([&] { ++loadedLate; });

        if (meanwhile == Meanwhile::signIn) {
            ZarnKit::LogtoCore::TokenResponse response;
            response.accessToken = QStringLiteral("access");
            response.idToken = QStringLiteral("new-id");
            response.refreshToken = QStringLiteral("new-refresh");
            response.expiresIn = 3600;
            store.storeSignInTokens(response, 0);
        } else if (meanwhile == Meanwhile::signOut) {
            store.clear();
        }
        keyring_->resume();
        if (meanwhile == Meanwhile::nothing) {
            QTRY_COMPARE_WITH_TIMEOUT(loadedLate.load(), 1, 60000);
            QCOMPARE(store.snapshot().refreshToken, std::optional<QString>("held-refresh"));
            QCOMPARE(store.snapshot().generation, quint64(0));
        } else {
            // The change reaches the keyring after the reads queued before it.
            QTRY_COMPARE_WITH_TIMEOUT(
                keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey), idToken,
                60000);
            QCOMPARE(loadedLate.load(), 0);
        }
        QCOMPARE(store.snapshot().idToken, idToken);
        // The keyring as the next row finds it.
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey, "held-id"));
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kRefreshTokenKey,
                                "held-refresh"));
    }

private:
    std::unique_ptr<ZarnTest::PrivateKeyring> keyring_;
};

QTEST_GUILESS_MAIN(LateKeychainTest)
#include "tst_LateKeychain.moc"
