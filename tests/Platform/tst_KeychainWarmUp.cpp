// The start's wait for the keychain's session: the work after it runs once,
// from the event loop, when the session is open or when the patience is over.
#include "Platform/Keychain.h"
#include "Platform/KeychainWarmUp.h"
#include "Platform/KeychainWorker.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// A keychain whose session opens when the test says so.
class GatedKeychain : public Platform::KeychainBackend {
public:
    std::optional<QByteArray> read(const QString&, const QString&) override { return std::nullopt; }
    void write(const QString&, const QString&, const QByteArray&, bool) override {}
    void remove(const QString&, const QString&) override {}
    void removeAll(const QString&) override {}
    // Blocks the calling thread until open() has been called, then reports back. The predicate
    // makes an open() that came before this call count too, and a spurious wake-up is ignored.
    void prepare(std::function<void()> ready) override
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
        if (ready) ready();
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Guarded by mutex_. It never goes back to false, so a gate that was opened once lets later
    // calls through at once.
    bool open_ = false;
};

enum class Keyring { secretService, opensLater, neverOpens };

}  // namespace

Q_DECLARE_METATYPE(Keyring)

class KeychainWarmUpTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every row, also a failed one, so that the backend a row installed does not carry
    // over into the next.
    void cleanup() { Platform::Keychain::setDefaultBackend(nullptr); }

    void workRunsOnceTheSessionIsOpenOrThePatienceIsOver_data()
    {
        QTest::addColumn<Keyring>("keyring");
        QTest::addColumn<bool>("waitsForThePatience");
        QTest::newRow("the test session's Secret Service") << Keyring::secretService << false;
        QTest::newRow("a session that opens later") << Keyring::opensLater << false;
        QTest::newRow("a session that never opens") << Keyring::neverOpens << true;
    }

    void workRunsOnceTheSessionIsOpenOrThePatienceIsOver()
    {
        QFETCH(Keyring, keyring);
        QFETCH(bool, waitsForThePatience);
        auto gate = std::make_shared<GatedKeychain>();
        // The gate's prepare() blocks, and open() is called from this test's own thread, so the
        // gate goes behind the worker: blocking here would stop the event loop for good.
        Platform::Keychain::setDefaultBackend(keyring == Keyring::secretService
                                                  ? Platform::makeSecretServiceKeychainBackend()
                                                  : Platform::makeKeychainWorker(gate, 1000ms));
        // 60000 ms is far beyond the 10000 ms the test waits below, so in those rows only the
        // opened session can have started the work.
        const auto patience = waitsForThePatience ? 300ms : 60000ms;

        const Platform::KeychainWarmUp warmUp;
        QObject context;
        int runs = 0;
        warmUp.whenWarm(&context, patience, [&] { ++runs; });
        // Even with a session that is already open, the work must not run inside whenWarm().
        QCOMPARE(runs, 0);
        if (keyring == Keyring::opensLater) {
            QTest::qWait(100);
            QCOMPARE(runs, 0);
            gate->open();
        }
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
        // A session that opens after the patience is over runs nothing again.
        gate->open();
        // The patience of 300 ms is already over here. The open() above also frees the thread
        // still blocked in prepare(), and the 400 ms give its late answer time to arrive.
        QTest::qWait(waitsForThePatience ? 400 : 50);
        QCOMPARE(runs, 1);
    }

    void nothingRunsOnceTheContextIsGone()
    {
        auto gate = std::make_shared<GatedKeychain>();
        Platform::Keychain::setDefaultBackend(Platform::makeKeychainWorker(gate, 1000ms));
        const Platform::KeychainWarmUp warmUp;
        int runs = 0;
        {
            // The context dies before the 100 ms are over and before the gate opens. The 300 ms
            // wait below then covers both triggers. The counter lives outside this scope, so a
            // wrong run would still be counted properly.
            QObject context;
            warmUp.whenWarm(&context, 100ms, [&] { ++runs; });
        }
        gate->open();
        QTest::qWait(300);
        QCOMPARE(runs, 0);
    }
};

ZARN_TEST_GUILESS_MAIN(KeychainWarmUpTest)
#include "tst_KeychainWarmUp.moc"
