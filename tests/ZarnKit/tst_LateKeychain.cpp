// The identity client's tokens when the keychain (the real gnome-keyring, on a
// bus of this test's own) answers only after the read's time-out, or holds
// them back while it is locked: "did not answer" is not "holds no tokens", so
// they are read again once it answers (a locked keyring: at the next use),
// unless a sign-in or sign-out came first, and the sign-in they bring is
// announced to whoever shows it.
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

#include <atomic>
#include <memory>

using ZarnKit::AuthManager;
using ZarnKit::LogtoCredentialStore;

namespace {

enum class Meanwhile { nothing, signIn, signOut };

// A resumed keyring answers the reads queued behind it within a second or
// two; beyond this a notice was lost, and the row fails naming it.
constexpr int kKeyringAnswersMs = 5000;

// How many times "userLoggedIn" was posted while it lives.
class SignInNotices {
public:
    SignInNotices()
    {
        connection_ = QObject::connect(&Platform::NotificationCenter::defaultCenter(),
                                       &Platform::NotificationCenter::posted, [this](const Platform::Notification& n) {
                                           if (n.name == ZarnKit::AuthNotifications::userLoggedIn()) ++count;
                                       });
    }
    ~SignInNotices() { QObject::disconnect(connection_); }
    SignInNotices(const SignInNotices&) = delete;
    SignInNotices& operator=(const SignInNotices&) = delete;

    int count = 0;

private:
    QMetaObject::Connection connection_;
};

// The Secret Service as the store reads it, with the keyring stopped right
// after it has answered `key`: the reads after it are not answered in time.
class StoppingAfter : public Platform::KeychainBackend {
public:
    StoppingAfter(std::shared_ptr<Platform::KeychainBackend> keychain, QString key, std::function<void()> stop)
        : keychain_(std::move(keychain)), key_(std::move(key)), stop_(std::move(stop))
    {
    }

    std::optional<QByteArray> read(const QString& service, const QString& key) override
    {
        std::optional<QByteArray> value = keychain_->read(service, key);
        if (key == key_ && stop_) std::exchange(stop_, {})();
        return value;
    }
    void readWhenAnswering(const QString& service, const QString& key,
                           std::function<void(Platform::KeychainReading)> done) override
    {
        keychain_->readWhenAnswering(service, key, std::move(done));
    }
    void write(const QString& service, const QString& key, const QByteArray& value, bool isText) override
    {
        keychain_->write(service, key, value, isText);
    }
    void remove(const QString& service, const QString& key) override { keychain_->remove(service, key); }
    void removeAll(const QString& service) override { keychain_->removeAll(service); }

private:
    std::shared_ptr<Platform::KeychainBackend> keychain_;
    QString key_;
    std::function<void()> stop_;
};

}  // namespace

Q_DECLARE_METATYPE(Meanwhile)

class LateKeychainTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        keyring_ = std::make_unique<ZarnTest::PrivateKeyring>();
        QVERIFY2(keyring_->isRunning(), qPrintable(keyring_->failure()));
        keyring_->serveThisProcess();
        // The settings the sign-in manager keeps; the set-up's own keychain use stays in memory.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    }

    // The keyring as each case finds it: holding a sign-in.
    void init()
    {
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey, "held-id"));
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kRefreshTokenKey,
                                "held-refresh"));
        QVERIFY(keyring_->store(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kAccessTokenMapKey,
                                LogtoCredentialStore::encodeAccessTokenMap(kHeldMap)));
        // A worker of its own for each case, as a process has at its start.
        Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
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
        keyring_->pause();
        SignInNotices notices;
        AuthManager manager{AuthManager::Options{}};
        LogtoCredentialStore& store = manager.client().credentialStore();
        QVERIFY(!store.snapshot().idToken);
        QVERIFY(!manager.isAuthenticated());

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
            // The tray menu, the account pane and the sync learn of the sign-in.
            QTRY_COMPARE_WITH_TIMEOUT(notices.count, 1, kKeyringAnswersMs);
            QVERIFY(manager.isAuthenticated());
            QCOMPARE(store.snapshot().refreshToken, std::optional<QString>("held-refresh"));
            QCOMPARE(store.snapshot().accessTokenMap, kHeldMap);
            QCOMPARE(store.snapshot().generation, quint64(0));
        } else {
            // The change reaches the keyring after the reads queued before it.
            QTRY_COMPARE_WITH_TIMEOUT(
                keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey), idToken,
                kKeyringAnswersMs);
            QCoreApplication::processEvents();
            QCOMPARE(notices.count, 0);
        }
        QCOMPARE(store.snapshot().idToken, idToken);
    }

    // A locked keyring holds the tokens back: the user is not signed out, and
    // the next use after an unlock signs them in.
    void aLockedKeyringIsAskedAgainAtTheNextUse()
    {
        QVERIFY(keyring_->lock());
        SignInNotices notices;
        AuthManager manager{AuthManager::Options{}};
        QVERIFY(!manager.isAuthenticated());
        QVERIFY(ZarnTest::keychainHasRunWhatWasAsked());
        // Asked again while still locked: still held back.
        QVERIFY(!manager.isAuthenticated());
        QVERIFY(ZarnTest::keychainHasRunWhatWasAsked());
        QCoreApplication::processEvents();
        QCOMPARE(notices.count, 0);
        QVERIFY(keyring_->unlock());
        QCOMPARE(keyring_->lookup(LogtoCredentialStore::kKeychainService, LogtoCredentialStore::kIdTokenKey),
                 std::optional<QString>("held-id"));

        manager.isAuthenticated();
        QTRY_COMPARE_WITH_TIMEOUT(notices.count, 1, kKeyringAnswersMs);
        QVERIFY(manager.isAuthenticated());
        const ZarnKit::LogtoCredentialSnapshot snapshot = manager.client().credentialStore().snapshot();
        QCOMPARE(snapshot.refreshToken, std::optional<QString>("held-refresh"));
        QCOMPARE(snapshot.accessTokenMap, kHeldMap);
    }

    // The ID token was read before the keyring stopped answering: the late
    // load brings the rest.
    void theLateLoadCompletesAPartialOne()
    {
        ZarnTest::PrivateKeyring* keyring = keyring_.get();
        const Platform::Keychain keychain(
            LogtoCredentialStore::kKeychainService, QString(),
            std::make_shared<StoppingAfter>(Platform::Keychain::defaultBackend(), LogtoCredentialStore::kIdTokenKey,
                                            [keyring] { keyring->pause(); }));
        LogtoCredentialStore store(keychain);
        QCOMPARE(store.snapshot().idToken, std::optional<QString>("held-id"));
        QVERIFY(!store.snapshot().refreshToken);
        std::atomic<int> loadedLate = 0;
        store.whenLoadedLate([&] { ++loadedLate; });

        keyring_->resume();
        QTRY_COMPARE_WITH_TIMEOUT(loadedLate.load(), 1, kKeyringAnswersMs);
        const ZarnKit::LogtoCredentialSnapshot snapshot = store.snapshot();
        QCOMPARE(snapshot.idToken, std::optional<QString>("held-id"));
        QCOMPARE(snapshot.refreshToken, std::optional<QString>("held-refresh"));
        QCOMPARE(snapshot.accessTokenMap, kHeldMap);
        QCOMPARE(snapshot.generation, quint64(0));
    }

    // The same while the rest is still unanswered: the refresh token is not
    // "missing", so the access token request clears nothing.
    void aRefreshTokenNotReadYetIsNotAMissingOne()
    {
        ZarnTest::PrivateKeyring* keyring = keyring_.get();
        Platform::Keychain::setDefaultBackend(std::make_shared<StoppingAfter>(
            Platform::Keychain::defaultBackend(), LogtoCredentialStore::kIdTokenKey, [keyring] { keyring->pause(); }));
        ZarnKit::LogtoClient client(ZarnKit::AuthManager::defaultConfig(), ZarnKit::HTTPSession::shared());
        QVERIFY(client.isAuthenticated());
        using AccessTokenError = ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::AccessToken>;
        std::optional<ZarnKit::LogtoClientErrorTypes::AccessToken> refused;
        try {
            Platform::waitFor(client.getAccessToken());
        } catch (const AccessTokenError& error) {
            refused = error.type();
        }
        QCOMPARE(refused, std::optional(ZarnKit::LogtoClientErrorTypes::AccessToken::unableToFetchTokenByRefreshToken));
        keyring_->resume();
        QTRY_COMPARE_WITH_TIMEOUT(client.refreshToken(), std::optional<QString>("held-refresh"), kKeyringAnswersMs);
        QCOMPARE(client.credentialStore().generation(), quint64(0));
    }

private:
    const QMap<QString, ZarnKit::AccessToken> kHeldMap{
        {QStringLiteral("@"), ZarnKit::AccessToken{QStringLiteral("held-access"), QStringLiteral("openid"), 4e9}}};
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::PrivateKeyring> keyring_;
};

ZARN_TEST_GUILESS_MAIN(LateKeychainTest)
#include "tst_LateKeychain.moc"
