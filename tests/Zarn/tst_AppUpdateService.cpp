// The update service's configuration check and its foreground hold, over an
// updater the test drives.
#include "FakeActivation.h"
#include "FakeSoftwareUpdater.h"

#include "Zarn/Shell/ActivationPolicy.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "Platform/Bundle.h"
#include "Platform/Error.h"
#include "Platform/UtcZone.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using CheckStart = Platform::SoftwareUpdater::CheckStart;

namespace {

using FakeUpdater = ZarnTest::FakeSoftwareUpdater;

// Compared as the complete list of info messages, so the wording must match and a second info line
// fails the test.
const QString kNotConfigured =
    QStringLiteral("The update framework is not configured for this build; updates are disabled");

// Returns a fresh map, so a row can drop or replace one setting without touching the others.
QVariantMap configured() { return ZarnTest::updateConfiguration(); }

}  // namespace

// Each test builds the service on the main bundle with a factory that hands out updater_, then
// plays the updater by setting its answers or emitting its signals. The results are read from
// foregroundHoldCount, a process-wide count, and from activation_, which records policy changes
// and activations.
class AppUpdateServiceTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<FakeActivation> activation_;
    std::shared_ptr<FakeUpdater> updater_;
    // Counts factory calls, which shows whether the service got as far as making an updater.
    int updatersMade_ = 0;

    // The updater is read when the factory runs, so a test may still configure updater_
    // beforehand. The delegate passed in is ignored, hence the tests call its methods themselves
    // where a session has to show or finish.
    Platform::SoftwareUpdaterFactory factory()
    {
        return [this](Platform::UpdateUserDriverDelegate&) {
            ++updatersMade_;
            return updater_;
        };
    }

private slots:
    void init()
    {
        activation_ = std::make_shared<FakeActivation>();
        // Starts as accessory so that a hold is visible: taking it switches to regular, giving it
        // back returns to accessory.
        activation_->policy = Zarn::ActivationPolicy::accessory;
        Zarn::ApplicationActivation::setCurrent(activation_);
        // Global state: a hold left by one test would shift the counts of the next.
        Zarn::foregroundHoldCount = 0;
        updater_ = std::make_shared<FakeUpdater>();
        updatersMade_ = 0;
        // Both settings are present by default; the tests of a missing or malformed one replace
        // this map before making the service.
        Platform::Bundle::main().setInfoForTesting(configured());
    }

    void cleanup() { Zarn::ApplicationActivation::setCurrent(nullptr); }

    // Feed and key are both required, and each has to be a text that is not empty. One unusable
    // setting is enough to leave updates disabled.
    void notConfigured_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::newRow("neither") << QVariantMap{};
        QVariantMap feedOnly = configured();
        feedOnly.remove(QStringLiteral("ZarnUpdatePublicKey"));
        QTest::newRow("feed only") << feedOnly;
        QVariantMap emptyKey = configured();
        emptyKey[QStringLiteral("ZarnUpdatePublicKey")] = QString();
        QTest::newRow("empty key") << emptyKey;
        QVariantMap keyNotText = configured();
        // A number converts to a text that is not empty, \"7\", so this row fails a check that
        // merely converts the value instead of looking at its type.
        keyNotText[QStringLiteral("ZarnUpdatePublicKey")] = 7;
        QTest::newRow("key not a text") << keyNotText;
        QVariantMap emptyFeed = configured();
        emptyFeed[QStringLiteral("ZarnUpdateFeedURL")] = QString();
        QTest::newRow("empty feed") << emptyFeed;
    }

    void notConfigured()
    {
        QFETCH(QVariantMap, info);
        Platform::Bundle::main().setInfoForTesting(info);
        // Installed before the service is made, so that messages from its constructor are captured
        // too.
        const auto log = ZarnTest::LogCapture::install();

        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        service.checkForUpdates();

        // One line although a check was asked for as well: the check adds no second message.
        QCOMPARE(log->messages(Platform::LogFlag::info), QStringList{kNotConfigured});
        // The settings are examined before the factory is used, so no updater exists for the check
        // to reach.
        QCOMPARE(updatersMade_, 0);
        QVERIFY(!service.isAvailable());
        QVERIFY(!service.canCheckForUpdates());
        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QCOMPARE(activation_->policySets, 0);
    }

    // A build with both settings, on this platform's own updater: its key
    // ("key") is not a raw Ed25519 public key, so the updater does not start.
    void configuredBuildWithAMalformedKeyFailsToStart()
    {
        const auto log = ZarnTest::LogCapture::install();
        Zarn::AppUpdateService service(Platform::Bundle::main(), Platform::standardSoftwareUpdaterFactory([] {
                                           return std::unique_ptr<Platform::UpdateUserDriver>();
                                       }));
        service.checkForUpdates();

        const QStringList errors = log->messages(Platform::LogFlag::error);
        // The failed start is logged once; the check that follows it stays silent.
        QCOMPARE(errors.size(), 1);
        // Only the prefix is compared, as the rest of the message is the updater's own detail.
        QVERIFY2(errors.first().startsWith(
                     QStringLiteral("The update framework failed to start: The update public key is malformed: ")),
                 qPrintable(errors.first()));
        QVERIFY(!service.isAvailable());
        QCOMPARE(Zarn::foregroundHoldCount, 0);
    }

    void failedStartMakesChecksNoOps()
    {
        // Has to be set before the service is made, because the service starts its updater during
        // construction.
        updater_->failsToStart = true;
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        service.checkForUpdates();
        QVERIFY(!service.isAvailable());
        QCOMPARE(updater_->checks, 0);
    }

    void startedUpdaterIsMirrored()
    {
        // Set without a signal, so the service must read the updater's state once at the start and
        // not wait for the first report.
        updater_->lastCheck = QDateTime::fromSecsSinceEpoch(1700000000, Platform::utc());
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        QVERIFY(service.isAvailable());
        QVERIFY(service.canCheckForUpdates());
        QCOMPARE(service.lastCheckDate(), updater_->lastCheck);
    }

    void refusedCheckGivesTheHoldBack()
    {
        updater_->answer = CheckStart::refused;
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());

        service.checkForUpdates();

        // The updater was really asked, so the zero below is a hold taken and returned, not a
        // check that was skipped.
        QCOMPARE(updater_->checks, 1);
        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QVERIFY(!service.userDriverDelegate().holdsForeground());
        // It was brought forward for the check, then went back.
        QCOMPARE(activation_->policySets, 2);
        QCOMPARE(activation_->policy, Zarn::ActivationPolicy::accessory);
    }

    void checkEndingWithoutSessionGivesTheHoldBack()
    {
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        service.checkForUpdates();
        // A started session keeps its hold after checkForUpdates returns; it ends with the session
        // or with the signal below.
        QCOMPARE(Zarn::foregroundHoldCount, 1);
        QCOMPARE(activation_->policy, Zarn::ActivationPolicy::regular);

        // The count is read right after this without running the event loop, so the release has to
        // happen within the emit.
        emit updater_->checkEndedWithoutSession();

        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QCOMPARE(activation_->policy, Zarn::ActivationPolicy::accessory);
    }

    // Two checks in one session take one hold; a refused second check does
    // not give back the hold the running session needs.
    void checksInOneSessionTakeOneHold_data()
    {
        QTest::addColumn<CheckStart>("second");
        QTest::newRow("second starts") << CheckStart::sessionStarted;
        QTest::newRow("second refused") << CheckStart::refused;
    }

    void checksInOneSessionTakeOneHold()
    {
        QFETCH(CheckStart, second);
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        service.checkForUpdates();
        // Changes the answer for the second check alone; the first has already started the session
        // and taken the hold.
        updater_->answer = second;
        service.checkForUpdates();
        QCOMPARE(updater_->checks, 2);
        QCOMPARE(Zarn::foregroundHoldCount, 1);

        // The service exposes its delegate as const, while the end of a session is reported
        // through a non-const call. The cast lets the test play the driver.
        auto& delegate = const_cast<Zarn::MenuBarUpdateUserDriverDelegate&>(service.userDriverDelegate());
        delegate.standardUserDriverWillFinishUpdateSession();
        // A single finish brings the count from 1 to 0, which it could not do if the second check
        // had added a hold.
        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QCOMPARE(activation_->policy, Zarn::ActivationPolicy::accessory);
    }

    void updateWindows()
    {
        Zarn::MenuBarUpdateUserDriverDelegate delegate;
        QVERIFY(delegate.supportsGentleScheduledUpdateReminders());

        // The application shows this update itself.
        delegate.standardUserDriverWillHandleShowingUpdate(false, {}, {});
        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QCOMPARE(activation_->activations, 0);

        delegate.standardUserDriverWillHandleShowingUpdate(true, {QStringLiteral("2.0")}, {});
        QCOMPARE(Zarn::foregroundHoldCount, 1);
        // Kept as a baseline, so that the repeated call is measured by what it adds: one
        // activation, and no second hold.
        const int activations = activation_->activations;
        delegate.standardUserDriverWillHandleShowingUpdate(true, {QStringLiteral("2.0")}, {});
        QCOMPARE(Zarn::foregroundHoldCount, 1);
        QCOMPARE(activation_->activations, activations + 1);

        delegate.standardUserDriverWillFinishUpdateSession();
        // A finish with nothing held changes nothing; the count stays at 0 instead of going to -1.
        delegate.standardUserDriverWillFinishUpdateSession();
        QCOMPARE(Zarn::foregroundHoldCount, 0);
    }

    // An update shown unasked (its reminder could not be posted) brings
    // nothing forward: it takes no hold, which would.
    void anUnaskedUpdateWindowActivatesNothing()
    {
        Zarn::MenuBarUpdateUserDriverDelegate delegate;
        // Differs from the default state passed in updateWindows, with which the same call does
        // take a hold.
        const Platform::SoftwareUpdateState unasked{.userInitiated = false, .takesFocus = false};
        delegate.standardUserDriverWillHandleShowingUpdate(true, {QStringLiteral("2.0")}, unasked);
        QCOMPARE(Zarn::foregroundHoldCount, 0);
        QVERIFY(!delegate.holdsForeground());
        QCOMPARE(activation_->activations, 0);
        delegate.standardUserDriverWillFinishUpdateSession();
        QCOMPARE(Zarn::foregroundHoldCount, 0);
    }

    // Another holder's count is left alone by a delegate that holds nothing,
    // and a release never takes the count below 0.
    void releaseWithoutHold_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("another hold") << 1;
        QTest::newRow("none") << 0;
    }

    void releaseWithoutHold()
    {
        QFETCH(int, count);
        // Set directly to stand for a hold taken elsewhere; the delegate below has taken none, so
        // 1 stays 1 and 0 stays 0.
        Zarn::foregroundHoldCount = count;
        Zarn::MenuBarUpdateUserDriverDelegate delegate;
        delegate.standardUserDriverWillFinishUpdateSession();
        QCOMPARE(Zarn::foregroundHoldCount, count);
    }

    void flagReportsFromAnotherThread()
    {
        Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
        QSignalSpy flag(&service, &Zarn::AppUpdateService::canCheckForUpdatesChanged);
        QSignalSpy date(&service, &Zarn::AppUpdateService::lastCheckDateChanged);
        const QDateTime checked = QDateTime::fromSecsSinceEpoch(1700000000, Platform::utc());
        // The signals are emitted on the new thread, while the service and the spies belong to
        // this one, so the service has to bring the reports over before it changes its state.
        auto* reporter = QThread::create([this, checked] {
            emit updater_->canCheckForUpdatesChanged(true, {});  // unchanged
            emit updater_->canCheckForUpdatesChanged(false, checked);
        });
        reporter->start();
        // Blocks this thread without running its event loop, so both reports are made before the
        // service handles either.
        reporter->wait();
        delete reporter;

        // Waits with the event loop running, which delivers the reports. The first repeats the
        // known state and signals nothing; the second changes flag and date, one signal each.
        QTRY_COMPARE(flag.size(), 1);
        QCOMPARE(date.size(), 1);
        QVERIFY(!service.canCheckForUpdates());
        QCOMPARE(service.lastCheckDate(), checked);
    }

    void reportAfterTheServiceIsGone()
    {
        {
            Zarn::AppUpdateService service(Platform::Bundle::main(), factory());
            // Posts the report while the service still lives; the scope then ends before the event
            // loop can deliver it.
            emit updater_->canCheckForUpdatesChanged(false, {});
        }
        // The queued report finds no service; nothing runs.
        QCoreApplication::processEvents();
        // The test's own pointer is the last one: neither the destroyed service nor the dropped
        // report keeps the updater alive.
        QCOMPARE(updater_.use_count(), 1);
    }
};

ZARN_TEST_GUILESS_MAIN(AppUpdateServiceTest)
#include "tst_AppUpdateService.moc"
