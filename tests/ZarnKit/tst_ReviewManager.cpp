/*
 * Tests a manager that decides when to ask for an app review, using a clock, a link opener and a
 * store address handed in by the fixture. Its inputs and results pass through three places: the
 * stored settings, the values sent by reviewSubject, and the captured log records. Before a test
 * function or data row runs, init removes the three stored entries, rebuilds the manager and
 * empties the captured logs. Tests move time by assigning now_, which the manager's clock reads
 * when called.
 */
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/ReviewManager.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/App.h"
#include "Velmora/Logging/Logging.h"
#include "Velmora/PersistStore.h"

#include "Platform/ApplicationNotifications.h"
#include "Platform/Keychain.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UtcZone.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Platform::Timestamp;
using Velmora::PersistStore;

namespace {

// Stands in for the real link opener: handOver only notes the URL, so a test can compare the exact
// address or prove that nothing was opened.
class RecordingOpener : public Platform::LinkOpener {
public:
    QList<QUrl> opened;

protected:
    void handOver(const QUrl& url) override { opened.append(url); }
};

// Keeps the messages the review manager logs, and every trace record.
class MessageSink : public Platform::LogSink {
public:
    QStringList messages;
    QList<Platform::LogRecord> traces;
    void write(const Platform::LogRecord& record) override
    {
        // Trace records carry the file name "Logging" even when the manager caused them, so they
        // miss this filter and are caught by the leading bracket below instead.
        if (record.file == QLatin1String("ReviewManager")) messages.append(record.message);
        if (record.message.startsWith(QLatin1Char('['))) traces.append(record);
    }
};

const QString kStorePage = QStringLiteral("https://store.example.com/app/zarn/id1");
const QString kWriteReviewAddress = QStringLiteral("https://store.example.com/app/zarn/id1?ls=1&mt=8&action=write-review");
const Timestamp kStart = Timestamp::fromSecondsSince1970(1767225600);  // whole milliseconds, as the settings keep dates

}  // namespace

class ReviewManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The memory backend is installed before the app setup, so keychain access made during
        // setup already goes to it.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        // The sink is registered once for the whole run. That is why init clears its lists and
        // does not create a new sink, which the registry would not know.
        Platform::LogRegistry::shared().add(sink_, Platform::kLogMaskAll);
    }

    void init()
    {
        // Stored values outlive a manager, so without this removal a count or date from one data
        // row would decide the result of the next.
        for (auto entry : {ZarnUserSettingsEntry::reviewAppActiveCount, ZarnUserSettingsEntry::lastReviewPrompTime,
                           ZarnUserSettingsEntry::userReviewedTime})
            PersistStore::remove(entry);
        now_ = kStart;
        // The opener must exist before makeManager runs, because the manager receives the pointer
        // held at that moment.
        opener_ = std::make_shared<RecordingOpener>();
        manager_ = makeManager(kStorePage);
        // Cleared last, so that records written while the manager is being built do not count
        // towards the test.
        sink_->messages.clear();
        sink_->traces.clear();
    }

    // Checks both sides of the threshold: 29 activations only raise the stored count to 29, while
    // the 30th sends true and puts the count back to 0.
    void everyThirtiethActivationAsks()
    {
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueSubjectNotifier::sent);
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
        // A number stored as text must not be converted: reading "28" as a number would give 29
        // here, while starting from zero gives 1.
        QTest::newRow("text") << QVariant(QStringLiteral("28")) << 1LL;
        // Likewise a stored true is not taken as 1, which would give 2 after the activation.
        QTest::newRow("flag") << QVariant(true) << 1LL;
        // One more than the largest 64-bit value would overflow. The expected 0 is the value left
        // after the threshold is reached, not a wrapped negative count.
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
        // The other counting tests call handleBecomeActive directly. Here setup has to come first,
        // since it connects the manager to the notification that is posted next.
        manager_->setup();
        Platform::NotificationCenter::defaultCenter().post(Platform::ApplicationNotifications::didBecomeActive());
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::reviewAppActiveCount), QVariant(qlonglong(1)));
    }

    void quietForNinetyDaysAfterDismissal_data()
    {
        QTest::addColumn<double>("laterSeconds");
        QTest::addColumn<bool>("shown");
        QTest::newRow("same day") << 3600.0 << false;
        // 90 days are 90 * 86400 = 7776000 seconds. The limit itself still counts as quiet, and
        // the next row goes past it by one millisecond.
        QTest::newRow("exactly 90 days") << 7776000.0 << false;
        QTest::newRow("90 days and a millisecond") << 7776000.001 << true;
        QTest::newRow("90 days and a second") << 7776001.0 << true;
        // A clock set back gives a negative elapsed time, here minus one day, which must also
        // count as less than 90 days.
        QTest::newRow("dismissed in the future") << -86400.0 << false;
    }

    void quietForNinetyDaysAfterDismissal()
    {
        QFETCH(double, laterSeconds);
        QFETCH(bool, shown);
        // The forced prompt gives the dismissal something to hide. Hiding then sends false and
        // stores the current clock time, from which the quiet period is measured.
        manager_->forceShowReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
        manager_->hideReviewPrompt();
        QVERIFY(!manager_->reviewSubject.value());
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::lastReviewPrompTime), QVariant(kStart.toDateTime()));

        now_ = kStart.addingSeconds(laterSeconds);
        // Created after the forced show and the dismissal, so their two sends are not counted and
        // the expected number is just 1 or 0.
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueSubjectNotifier::sent);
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
        // Times 1000 this still fits in a signed 64-bit integer, with only 807 to spare, so adding
        // 90 days at microsecond scale would overflow.
        QTest::newRow("ninety days more leave the range") << qint64(9223372036854775);
        // Here even the millisecond count has no room for an addition. A wrapped sum would look
        // like a date long past and let the prompt through.
        QTest::newRow("last millisecond") << std::numeric_limits<qint64>::max();
    }

    void farFutureDismissalStaysQuiet()
    {
        QFETCH(qint64, milliseconds);
        PersistStore::set(ZarnUserSettingsEntry::lastReviewPrompTime, QDateTime::fromMSecsSinceEpoch(milliseconds, Platform::utc()));
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueSubjectNotifier::sent);
        manager_->showReviewPrompt();
        QCOMPARE(sent.count(), 0);
        QVERIFY(!manager_->reviewSubject.value());
        QVERIFY(sink_->messages.contains(QStringLiteral("Last review time is less than 90 days. Skip this time")));
    }

    void datesOfAnotherTypeCountAsAbsent()
    {
        PersistStore::set(ZarnUserSettingsEntry::userReviewedTime, QStringLiteral("yesterday"));
        // If this number were accepted as a date, it would equal the current clock time and block
        // the prompt. The prompt appearing shows that both wrongly typed entries are ignored.
        PersistStore::set(ZarnUserSettingsEntry::lastReviewPrompTime, kStart.secondsSince1970());
        manager_->showReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
    }

    void reviewingEndsThePrompts()
    {
        manager_->review();
        QCOMPARE(opener_->opened.size(), 1);
        QCOMPARE(opener_->opened.front().toString(QUrl::FullyEncoded), kWriteReviewAddress);
        QCOMPARE(PersistStore::get(ZarnUserSettingsEntry::userReviewedTime), QVariant(kStart.toDateTime()));

        // Thirty activations reach the threshold from a count of zero, so it is the stored review
        // time that stops the prompt, not a low count.
        for (int i = 0; i < 30; ++i) manager_->handleBecomeActive();
        QVERIFY(!manager_->reviewSubject.value());
        QVERIFY(sink_->messages.contains(QStringLiteral("User already reviewed. Skip.")));
        // The forced variant skips the check for an earlier review.
        manager_->forceShowReviewPrompt();
        QVERIFY(manager_->reviewSubject.value());
    }

    void writeReviewAddress_data()
    {
        QTest::addColumn<QString>("storePage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("page") << kStorePage << kWriteReviewAddress;
        QTest::newRow("trailing slash") << "https://apps.example.org/app/id42/"
                                        << "https://apps.example.org/app/id42/?ls=1&mt=8&action=write-review";
        // An existing query is kept and the three review items are appended after it with an
        // ampersand.
        QTest::newRow("page with a query") << "https://apps.example.org/app/id42?l=de"
                                           << "https://apps.example.org/app/id42?l=de&ls=1&mt=8&action=write-review";
        // The query has to go in front of the fragment; text simply added to the end would become
        // part of "#top".
        QTest::newRow("page with a fragment")
            << "https://apps.example.org/app/id42#top" << "https://apps.example.org/app/id42?ls=1&mt=8&action=write-review#top";
    }

    void writeReviewAddress()
    {
        QFETCH(QString, storePage);
        QFETCH(QString, expected);
        QCOMPARE(ReviewManager::writeReviewUrl(storePage).toString(QUrl::FullyEncoded), expected);
    }

    // Each operation but the forced one starts with a trace of the logging core,
    // naming the manager's own file, function and line in its message.
    void operationsTraceThroughTheLoggingCore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        // The number in brackets must match the one the manager reports for that function, so a
        // change there needs the same change in this row.
        QTest::newRow("setup") << "setup" << "[ReviewManager:36] setup()";
        QTest::newRow("review") << "review" << "[ReviewManager:49] review()";
        QTest::newRow("show") << "show" << "[ReviewManager:62] showReviewPrompt()";
        QTest::newRow("hide") << "hide" << "[ReviewManager:82] hideReviewPrompt()";
        QTest::newRow("activation") << "activation" << "[ReviewManager:99] handleBecomeActive()";
        QTest::newRow("saved wallpaper") << "saved" << "[ReviewManager:110] handleSavedWallpaper()";
        // An empty message marks the operation that must leave no trace at all.
        QTest::newRow("forced show") << "force" << QString();
    }

    void operationsTraceThroughTheLoggingCore()
    {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        // This probe call learns which line the logging core reports for itself, so the test need
        // not fix that number. Taking the record out leaves the list empty for the operation.
        Velmora::logTrace(QStringLiteral("/a/b/Probe"), QStringLiteral("probe()"), 1);
        QCOMPARE(sink_->traces.size(), 1);
        const Platform::LogRecord core = sink_->traces.takeFirst();

        const QHash<QString, std::function<void()>> operations{
            {QStringLiteral("setup"), [&] { manager_->setup(); }},
            {QStringLiteral("review"), [&] { manager_->review(); }},
            {QStringLiteral("show"), [&] { manager_->showReviewPrompt(); }},
            {QStringLiteral("hide"), [&] { manager_->hideReviewPrompt(); }},
            {QStringLiteral("activation"), [&] { manager_->handleBecomeActive(); }},
            {QStringLiteral("saved"), [&] { manager_->handleSavedWallpaper(); }},
            {QStringLiteral("force"), [&] { manager_->forceShowReviewPrompt(); }},
        };
        // An unknown key would yield an empty function, and calling that throws, so each operation
        // named in the data rows needs an entry in this table.
        operations.value(operation)();
        if (message.isEmpty()) {
            QVERIFY(sink_->traces.isEmpty());
            return;
        }
        QVERIFY(!sink_->traces.isEmpty());
        // Only the first record is compared, because an operation may call another one that leaves
        // its own trace.
        const Platform::LogRecord& trace = sink_->traces.front();
        QCOMPARE(trace.message, message);
        QCOMPARE(trace.flag, unsigned(Platform::LogFlag::info));
        QCOMPARE(trace.file, QStringLiteral("Logging"));
        QCOMPARE(trace.function, QStringLiteral("logTrace(filename:function:line:)"));
        QCOMPARE(trace.line, core.line);
        QCOMPARE(trace.context, 0);
        QVERIFY(!trace.tag.isValid());
    }

    // Every send reaches the observers, also one equal to the last.
    void everySendIsPassedOn()
    {
        QSignalSpy sent(manager_->reviewSubject.notifier(), &Platform::CurrentValueSubjectNotifier::sent);
        QList<bool> values;
        // Reading the value inside the slot shows that the subject already holds the new value
        // when its notifier fires.
        QObject::connect(manager_->reviewSubject.notifier(), &Platform::CurrentValueSubjectNotifier::sent,
                         [&] { values.append(manager_->reviewSubject.value()); });
        // Showing does not start the quiet period, so the second call sends again. Two shows and
        // two forced shows give four times true, two dismissals give false twice, six sends in
        // all.
        manager_->showReviewPrompt();
        manager_->showReviewPrompt();
        manager_->forceShowReviewPrompt();
        manager_->forceShowReviewPrompt();
        manager_->hideReviewPrompt();
        manager_->hideReviewPrompt();
        manager_->showReviewPrompt();  // within the quiet period: nothing
        QCOMPARE(sent.count(), 6);
        QCOMPARE(values, (QList<bool>{true, true, true, true, false, false}));
    }

    void noReviewWithoutAUsableAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("none configured") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://store example.com/app");
        QTest::newRow("not a web link") << QStringLiteral("itms-apps://itunes.apple.com/app/id1");
    }

    void noReviewWithoutAUsableAddress()
    {
        QFETCH(QString, address);
        // Replaces the manager from init but passes the same opener, so the check below still sees
        // what this one opens.
        manager_ = makeManager(address);
        manager_->review();
        QVERIFY(opener_->opened.isEmpty());
        // A failed attempt must not be stored as a review, since that entry would suppress later
        // prompts.
        QVERIFY(!PersistStore::get(ZarnUserSettingsEntry::userReviewedTime).isValid());
    }

private:
    std::unique_ptr<ReviewManager> makeManager(const QString& address)
    {
        // The clock captures the fixture, not a copy of the time, so assigning now_ takes effect
        // on a manager that already exists.
        return std::make_unique<ReviewManager>([this] { return now_; }, opener_, address);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<MessageSink> sink_ = std::make_shared<MessageSink>();
    std::shared_ptr<RecordingOpener> opener_;
    std::unique_ptr<ReviewManager> manager_;
    Timestamp now_ = kStart;
};

ZARN_TEST_GUILESS_MAIN(ReviewManagerTest)
#include "tst_ReviewManager.moc"
