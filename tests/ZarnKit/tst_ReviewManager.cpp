#include "ZarnKit/AppConfig.h"
#include "ZarnKit/ReviewManager.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/App.h"
#include "Velmora/PersistStore.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/Keychain.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Platform::Timestamp;
using Velmora::PersistStore;

namespace {

class RecordingOpener : public Platform::LinkOpener {
public:
    QList<QUrl> opened;

protected:
    void handOver(const QUrl& url) override { opened.append(url); }
};

// Keeps the messages the review manager logs.
class MessageSink : public Platform::LogSink {
public:
    QStringList messages;
    void write(const Platform::LogRecord& record) override
    {
        if (record.file == QLatin1String("ReviewManager")) messages.append(record.message);
    }
};

const QString kReviewAddress = QStringLiteral("https://store.example.com/app/zarn/id1?ls=1&mt=8&action=write-review");
const Timestamp kStart = Timestamp::fromSecondsSince1970(1767225600);  // whole milliseconds, as the settings keep dates

}  // namespace

class ReviewManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        Platform::LogRegistry::shared().add(sink_, Platform::kLogMaskAll);
    }

    void init()
    {
        for (auto entry : {ZarnUserSettingsEntry::reviewAppActiveCount, ZarnUserSettingsEntry::lastReviewPrompTime,
                           ZarnUserSettingsEntry::userReviewedTime})
            PersistStore::remove(entry);
        now_ = kStart;
        opener_ = std::make_shared<RecordingOpener>();
        manager_ = makeManager(kReviewAddress);
        sink_->messages.clear();
    }

    void everyThirtiethActivationAsks()
    {
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueNotifier::changed);
        for (int i = 1; i <= 29; ++i) manager_->handleBecomeActive();
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(qlonglong(29)));
        QCOMPARE(sent.count(), 0);

        manager_->handleBecomeActive();
        QCOMPARE(sent.count(), 1);
        QVERIFY(manager_->reviewSubject.value());
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(qlonglong(0)));
        QVERIFY(sink_->messages.contains(QStringLiteral("Set needs show review promp")));
    }

    void oddStoredCounts_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qlonglong>("after");
        QTest::newRow("text") << QVariant(QStringLiteral("28")) << 1LL;
        QTest::newRow("flag") << QVariant(true) << 1LL;
        QTest::newRow("huge") << QVariant(qlonglong(std::numeric_limits<qint64>::max())) << 0LL;
    }

    void oddStoredCounts()
    {
        QFETCH(QVariant, stored);
        QFETCH(qlonglong, after);
        PersistStore::set(ZarnUserSettingsEntry::reviewAppActiveCount, stored);
        manager_->handleBecomeActive();
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(after));
    }

    void activationsArriveThroughTheNotificationCenter()
    {
        manager_->setup();
        Platform::NotificationCenter::defaultCenter().post(Platform::ApplicationNotifications::didBecomeActive());
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(qlonglong(1)));
    }

    void quietForNinetyDaysAfterDismissal_data()
    {
        QTest::addColumn<double>("laterSeconds");
        QTest::addColumn<bool>("shown");
        QTest::newRow("same day") << 3600.0 << false;
        QTest::newRow("exactly 90 days") << 7776000.0 << false;
        QTest::newRow("90 days and a millisecond") << 7776000.001 << true;
        QTest::newRow("90 days and a second") << 7776001.0 << true;
        QTest::newRow("dismissed in the future") << -86400.0 << false;
    }

    void quietForNinetyDaysAfterDismissal()
    {
        QFETCH(double, laterSeconds);
        QFETCH(bool, shown);
        manager_->forceShowReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
        manager_->hideReviewPrompt();
        QVERIFY(!manager_->reviewSubject.value());
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::lastReviewPrompTime), QVariant(kStart.toDateTime()));

        now_ = kStart.addingSeconds(laterSeconds);
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueNotifier::changed);
        manager_->showReviewPrompt();
        QCOMPARE(manager_->reviewSubject.value(), shown);
        QCOMPARE(sent.count(), shown ? 1 : 0);
        QCOMPARE(sink_->messages.contains(QStringLiteral("Last review time is less than 90 days. Skip this time")),
                 !shown);
    }

    // A dismissal date at the far end of what the settings hold stays in the future.
    void farFutureDismissalStaysQuiet_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("year 275760") << qint64(8640000000000000);
        QTest::newRow("ninety days more leave the range") << qint64(9223372036854775);
        QTest::newRow("last millisecond") << std::numeric_limits<qint64>::max();
    }

    void farFutureDismissalStaysQuiet()
    {
        QFETCH(qint64, milliseconds);
        PersistStore::set(ZarnUserSettingsEntry::lastReviewPrompTime, QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC));
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueNotifier::changed);
        manager_->showReviewPrompt();
        QCOMPARE(sent.count(), 0);
        QVERIFY(!manager_->reviewSubject.value());
        QVERIFY(sink_->messages.contains(QStringLiteral("Last review time is less than 90 days. Skip this time")));
    }

    void datesOfAnotherTypeCountAsAbsent()
    {
        PersistStore::set(ZarnUserSettingsEntry::userReviewedTime, QStringLiteral("yesterday"));
        PersistStore::set(ZarnUserSettingsEntry::lastReviewPrompTime, kStart.secondsSince1970());
        manager_->showReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
    }

    void reviewingEndsThePrompts()
    {
        manager_->review();
        QCOMPARE(opener_->opened, QList<QUrl>{QUrl(kReviewAddress)});
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::userReviewedTime), QVariant(kStart.toDateTime()));

        for (int i = 0; i < 30; ++i) manager_->handleBecomeActive();
        QVERIFY(!manager_->reviewSubject.value());
        QVERIFY(sink_->messages.contains(QStringLiteral("User already reviewed. Skip.")));
        manager_->forceShowReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
    }

    void noReviewWithoutAUsableAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("none configured") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://store example.com/app");
        QTest::newRow("not a web link") << QStringLiteral("itms-apps://itunes.apple.com/app/id1?action=write-review");
    }

    void noReviewWithoutAUsableAddress()
    {
        QFETCH(QString, address);
        manager_ = makeManager(address);
        manager_->review();
        QVERIFY(opener_->opened.isEmpty());
        QVERIFY(!PersistStore::get(ZarnUserSettingsEntry::userReviewedTime).isValid());
    }

private:
    std::unique_ptr<ReviewManager> makeManager(const QString& address)
    {
        return std::make_unique<ReviewManager>([this] { return now_; }, opener_, address);
    }

    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<MessageSink> sink_ = std::make_shared<MessageSink>();
    std::shared_ptr<RecordingOpener> opener_;
    std::unique_ptr<ReviewManager> manager_;
    Timestamp now_ = kStart;
};

QTEST_GUILESS_MAIN(ReviewManagerTest)
#include "tst_ReviewManager.moc"
