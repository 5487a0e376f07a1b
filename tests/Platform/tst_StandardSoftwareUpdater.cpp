// The standard updater from its feed to the end of each session: a loopback
// server with real feeds and signed archives of real Ed25519 key pairs, the
// real settings store, a recording set of windows that answers as scripted,
// the desktop's notification server stood in for by dbusmock on a private
// bus, and an installation in a temporary home folder that a release archive
// (a real tar.xz) is staged beside. Only the wall-clock timer is the test's,
// so that a day passes at once.
#include "Platform/UserDefaults.h"
#include "Platform/Updates/FailedUpdateRecord.h"
#include "Platform/Updates/StandardSoftwareUpdater.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualWallClockTimer.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/NotifiedTexts.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/ReleaseArchive.h"
#include "tests/support/SwitchableReachability.h"
#include "tests/support/TemporaryInstallation.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"
#include "tests/support/UpdateKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Platform;
using ZarnTest::MisbehavingPeer;

namespace {

// Drives whole update sessions over loopback and compares the ordered list of events they leave.
// Each test builds an UpdaterRig, sets what the server offers and how the windows answer, and then
// starts a session by hand or through fireSchedule(). The recording windows and the delegate
// append to one shared DriverScript, so their relative order can be checked. A session counts as
// over when the delegate hears of its finish, which is what waitForSessionEnds() waits for. Time
// stands still unless a test moves the rig's clock.
constexpr int kSessionPatienceMs = 20000;
// The version the feeds are measured against: 1.1.0 is newer, 0.9.7 is older, and 1.0 counts as
// equal.
const QString kRunningVersion = QStringLiteral("1.0.0");

// What the windows were asked to show, and how they answer.
struct DriverScript {
    // Windows and delegate both append here, in the order they are called.
    QStringList events;
    std::optional<UpdateOffer> lastOffer;
    std::optional<UpdateFailure> lastFailure;
    std::optional<FailedUpdateRecord> lastRolledBack;
    qint64 lastProgress = 0;
    // By default an offer is put off, so a test that sets nothing gets a session that ends without
    // a download.
    UpdateOfferChoice choice = UpdateOfferChoice::remindMeLater;
    bool openPage = false;
    bool cancelChecking = false;
    bool cancelDownload = false;
    // When false, the offer stays open without an answer until something else ends the session.
    bool answerUpdateFound = true;
    // When set, run when an update is ready, which is then installed.
    std::function<void()> beforeInstalling;
    // Every answer handed out, to call again once the session is over.
    QList<std::function<void()>> answers;
};

// The windows of one updater. It keeps nothing of its own: what it is asked goes to the shared
// script, which the test can still read when the updater and its windows are gone.
class RecordingDriver final : public UpdateUserDriver {
public:
    explicit RecordingDriver(std::shared_ptr<DriverScript> script) : script_(std::move(script)) {}

    void showChecking(std::function<void()> cancel) override
    {
        record(QStringLiteral("checking"), cancel);
        // The cancel callback has been recorded in either case, so a test can call it again after
        // the session.
        if (script_->cancelChecking) later(cancel);
    }
    void showUpToDate(const QString& runningDisplayVersion, std::function<void()> acknowledge) override
    {
        record(QStringLiteral("upToDate ") + runningDisplayVersion, acknowledge);
        later(acknowledge);
    }
    void showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateOfferChoice)> reply) override
    {
        script_->lastOffer = offer;
        // Copied now, so that a test may change the script's choice for its next session without
        // changing what an earlier answer says when called again.
        const UpdateOfferChoice choice = script_->choice;
        const auto answer = [reply, choice] { reply(choice); };
        record(QStringLiteral("found ") + offer.item.displayVersion, answer);
        if (script_->answerUpdateFound) later(answer);
    }
    void showDownloading(qint64 expectedBytes, std::function<void()> cancel) override
    {
        record(QStringLiteral("downloading %1").arg(expectedBytes), cancel);
        if (script_->cancelDownload) later(cancel);
    }
    // Not an event, because how many progress calls come depends on how the data arrives. Only the
    // last figure is kept.
    void showDownloadProgress(qint64 receivedBytes, qint64) override { script_->lastProgress = receivedBytes; }
    void showPreparing() override { script_->events << QStringLiteral("preparing"); }
    void showReadyToInstall(const QString& displayVersion, std::function<void(bool)> reply) override
    {
        // The callback doubles as the answer: with none set, the window says not now and the
        // staged update is not installed.
        const bool install = bool(script_->beforeInstalling);
        const auto answer = [reply, install] { reply(install); };
        record(QStringLiteral("ready ") + displayVersion, answer);
        // Runs before the answer is even queued, so whatever it does to the disk is in place when
        // the installing begins.
        if (install) script_->beforeInstalling();
        later(answer);
    }
    void showCannotInstallHere(const QString&, const QUrl&, std::function<void(bool)> reply) override
    {
        // Copied for the same reason as the choice above.
        const bool openPage = script_->openPage;
        const auto answer = [reply, openPage] { reply(openPage); };
        record(QStringLiteral("cannotInstallHere"), answer);
        later(answer);
    }
    void showFailure(const UpdateFailure& failure, std::function<void()> acknowledge) override
    {
        script_->lastFailure = failure;
        record(QStringLiteral("failure ") + kindName(failure.kind), acknowledge);
        later(acknowledge);
    }
    void showUpdateRolledBack(const FailedUpdateRecord& failed, std::function<void()> acknowledge) override
    {
        script_->lastRolledBack = failed;
        record(QStringLiteral("rolledBack ") + failed.displayVersion, acknowledge);
        later(acknowledge);
    }
    void dismiss() override { script_->events << QStringLiteral("dismiss"); }

    static QString kindName(UpdateFailureKind kind)
    {
        // There is no default case, so that a compiler can warn when a new kind of failure has no
        // name here.
        switch (kind) {
        case UpdateFailureKind::feedUnreachable: return QStringLiteral("feedUnreachable");
        case UpdateFailureKind::malformedFeed: return QStringLiteral("malformedFeed");
        case UpdateFailureKind::noUsableUpdate: return QStringLiteral("noUsableUpdate");
        case UpdateFailureKind::downloadFailed: return QStringLiteral("downloadFailed");
        case UpdateFailureKind::notEnoughSpace: return QStringLiteral("notEnoughSpace");
        case UpdateFailureKind::wrongLength: return QStringLiteral("wrongLength");
        case UpdateFailureKind::badSignature: return QStringLiteral("badSignature");
        case UpdateFailureKind::installFailed: return QStringLiteral("installFailed");
        case UpdateFailureKind::wrongVersion: return QStringLiteral("wrongVersion");
        }
        // Reached only by a value outside the enumeration.
        return {};
    }

private:
    // Keeps an event together with the callback that answers it. Events without an answer, such as
    // "preparing" and "dismiss", go straight to the list.
    void record(const QString& event, std::function<void()> answer)
    {
        script_->events << event;
        script_->answers << std::move(answer);
    }
    // The answer comes from the event loop, after the show call has returned, as a user's click
    // would. Answering at once would call back into the session while it is still showing the
    // window. The timer owns the callback, so the driver need not outlive it.
    static void later(std::function<void()> answer) { QTimer::singleShot(0, std::move(answer)); }

    // Shared with the rig and the delegate, since a driver may be destroyed before the test reads
    // the events.
    std::shared_ptr<DriverScript> script_;
};

// The delegate's calls, in the windows' own list so that their order shows.
class RecordingDelegate final : public UpdateUserDriverDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<DriverScript> script) : script_(std::move(script)) {}

    // Read when the updater asks, so a test sets it before the check it is meant for.
    bool gentle = false;
    // Counts all sessions since the rig was made; waitForSessionEnds() compares against this
    // total.
    int finished = 0;
    // One entry for each update that is shown, as is the list of focus below.
    QList<bool> shownUserInitiated;
    QList<bool> shownTakingFocus;

    bool supportsGentleScheduledUpdateReminders() const override { return gentle; }
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const SoftwareUpdateItem& update,
                                                   const SoftwareUpdateState& state) override
    {
        // On failure QVERIFY returns from this method, so the event is missing from the list as
        // well.
        QVERIFY(handleShowingUpdate);
        shownUserInitiated << state.userInitiated;
        shownTakingFocus << state.takesFocus;
        script_->events << QStringLiteral("willShow ") + update.displayVersion;
    }
    void standardUserDriverWillFinishUpdateSession() override
    {
        ++finished;
        // Session tests expect this as the last event, after the windows are dismissed.
        script_->events << QStringLiteral("willFinish");
    }

private:
    std::shared_ptr<DriverScript> script_;
};

using ZarnTest::ManualWallClockTimer;

struct ServedRelease {
    QByteArray bytes;
    QByteArray signature;
};

// The bodies of the notifications the server was asked to show, in order;
// none when it cannot be asked.
std::optional<QStringList> notifiedBodies(const ZarnTest::PrivateBus& bus)
{
    // Not being able to ask is kept apart from an empty list, which means that no notification was
    // shown.
    const auto texts = ZarnTest::notifiedTexts(bus);
    if (!texts) return std::nullopt;
    QStringList bodies;
    for (const ZarnTest::NotifiedText& text : *texts) bodies << text.body;
    return bodies;
}

// How often the notification server was asked to show a notification.
int notifyCalls(const ZarnTest::PrivateBus& bus)
{
    const std::optional<QStringList> bodies = notifiedBodies(bus);
    // -1 means the server could not be asked, so a test that expects 0 does not pass merely
    // because the bus is gone.
    return bodies ? int(bodies->size()) : -1;
}

// With no items this is still a well-formed feed; tests that only need a check to complete serve
// it empty.
QByteArray feedOf(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:zarn=\"https://zarn.tavelorn.invalid/xml/update/1\"><channel><title>Zarn</title>" +
           items + "</channel></rss>";
}

// One feed item. A negative length or an empty signature leaves the attribute out altogether,
// which is how the rows with a missing one are made.
QByteArray itemOf(const QString& version, const QUrl& archive, qint64 length, const QByteArray& signature,
                  const QByteArray& extra = {})
{
    // The extra elements go in as they are, so the caller passes finished XML with its text
    // already escaped.
    QByteArray item = "<item><zarn:version>" + version.toUtf8() + "</zarn:version>" + extra + "<enclosure url=\"" +
                      archive.toEncoded() + "\" type=\"application/x-xz\"";
    if (length >= 0) item += " length=\"" + QByteArray::number(length) + "\"";
    if (!signature.isEmpty()) item += " zarn:ed25519Signature=\"" + signature.toBase64() + "\"";
    return item + "/></item>";
}

// The release the feeds offer: a real archive of version 1.1.0.
const QByteArray& releaseArchive()
{
    // Built on first use and kept for the whole run, since many tests offer the same archive.
    static const QByteArray bytes = ZarnTest::releaseArchiveBytes("1.1.0", "#!/bin/sh\nexit 0\n");
    return bytes;
}

// The length in the head is taken from the body and so always fits. Tests of wrong lengths change
// the enclosure in the feed instead.
MisbehavingPeer::Answer ok(const QByteArray& type, const QByteArray& body)
{
    return {.head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()),
            .body = body};
}

// One updater with everything it works with.
class UpdaterRig {
public:
    UpdaterRig()
    {
        // The server is started first, so that the addresses the tests put into feeds have
        // something behind them.
        base = peer.start();
        // Numbers the suites updater-test-1, updater-test-2 and so on, so that a skipped version
        // or check date stored by one rig does not turn up in the next.
        static int suites = 0;
        store = UserDefaults::suite(QStringLiteral("updater-test-%1").arg(++suites));
        // Ends the whole program, as no test can say anything useful without these.
        if (!store || !downloads.isValid()) qFatal("no settings store or download folder");
        opener = std::make_shared<ZarnTest::RecordingLinkOpener>();
        release.bytes = releaseArchive();
        if (!installation.isValid() || release.bytes.isEmpty()) qFatal("no installation or release archive");
    }
    // The updater goes first: its tidy-up on a worker may still look up the
    // installation and the rest of its configuration, which are members here.
    ~UpdaterRig() { updater.reset(); }
    // Copying is ruled out because the configuration's callbacks hold this rig's address.
    UpdaterRig(const UpdaterRig&) = delete;
    UpdaterRig& operator=(const UpdaterRig&) = delete;

    ZarnTest::TestEnvironment* environment = nullptr;
    MisbehavingPeer peer;
    QUrl base;
    std::shared_ptr<DriverScript> script = std::make_shared<DriverScript>();
    // Has to be declared after the script, because members are initialised in that order and the
    // delegate takes its share of the script here.
    RecordingDelegate delegate{script};
    UserDefaults* store = nullptr;
    QTemporaryDir downloads;
    std::shared_ptr<ZarnTest::RecordingLinkOpener> opener;
    ServedRelease release;
    // What the updater takes for the current time. It moves only when a test moves it, so dates
    // can be compared exactly and not within a margin.
    QDateTime now = QDateTime::currentDateTime();
    // The updater owns the timer and this only points at it. It is null until the updater asks for
    // a timer, and must not be used once the updater is gone.
    ManualWallClockTimer* timer = nullptr;
    // The work the updater wants done once the program shows, held back here until a test runs it.
    std::function<void()> startUpWork;
    // Owned by the path monitor; null until the updater asks for one, which does not happen before
    // the start-up work runs.
    ZarnTest::SwitchableReachability* reachability = nullptr;
    // When unset, the configuration keeps its own default for where the bus comes from.
    std::optional<QDBusConnection> notificationBus;
    int quits = 0;
    std::shared_ptr<StandardSoftwareUpdater> updater;
    // Where an update goes: a home-folder installation; or, when not
    // installable, the test's own build folder, which cannot replace itself.
    ZarnTest::TemporaryInstallation installation{"1.0.0", "#!/bin/sh\nexit 0\n"};
    // Looked at when the updater asks for its installation, so a test can change it after the rig
    // is made.
    bool installable = true;
    // When set, the installation's root used instead of `installation`.
    QString installedAt;

    QUrl url(const QByteArray& path) const { return peer.url(path); }
    void serveFeed(const QByteArray& items) { peer.answer("/feed.xml", ok("application/rss+xml", feedOf(items))); }
    void serveArchive(const QByteArray& bytes) { peer.answer("/zarn.tar.xz", ok("application/x-xz", bytes)); }
    // The feed offers `version`, the served archive signed by `key`.
    void offer(const QString& version, EVP_PKEY* key, const QByteArray& extra = {})
    {
        release.signature = ZarnTest::sign(key, release.bytes);
        serveFeed(itemOf(version, url("/zarn.tar.xz"), release.bytes.size(), release.signature, extra));
        serveArchive(release.bytes);
    }
    // Counts from the start of the rig, over all its sessions.
    qsizetype feedRequests() const { return peer.requestsFor("/feed.xml"); }

    // The callbacks hold `this`, so an updater made from this configuration must not outlive the
    // rig.
    StandardSoftwareUpdaterConfiguration configuration(const QString& publicKey)
    {
        StandardSoftwareUpdaterConfiguration configuration;
        configuration.feedURL = url("/feed.xml").toString();
        configuration.publicKey = publicKey;
        configuration.runningVersion = kRunningVersion;
        configuration.runningDisplayVersion = QStringLiteral("1.0");
        configuration.settingsStore = store;
        // This subfolder does not exist yet, so the updater has to create it when it downloads.
        configuration.downloadFolder = downloads.filePath(QStringLiteral("Updates"));
        configuration.afterStartUp = [this](std::function<void()> work) { startUpWork = std::move(work); };
        // Reads the member at each call, so that moving `now` moves the updater's clock.
        configuration.clock.now = [this] { return now; };
        // The address is noted before ownership passes to the updater, so that the test can fire
        // the timer and read its deadline.
        configuration.clock.makeTimer = [this] {
            auto made = std::make_unique<ManualWallClockTimer>();
            timer = made.get();
            return made;
        };
        // The network starts out online; tests that need it down switch it after run(), when the
        // monitor exists.
        configuration.makePathMonitor = [this] {
            auto source = std::make_unique<ZarnTest::SwitchableReachability>(true, QNetworkInformation::Reachability::Online);
            reachability = source.get();
            return std::make_unique<NetworkPathMonitor>(std::move(source));
        };
        // The connection is copied into the callback, which then does not depend on the optional
        // member.
        if (notificationBus) {
            const QDBusConnection bus = *notificationBus;
            configuration.notificationBus = [bus] { return bus; };
        }
        // An explicit root comes first, then the temporary installation, and last the test
        // program's own folder for the case that cannot be replaced.
        configuration.locateInstallation = [this] {
            if (!installedAt.isEmpty()) return UpdateInstallation::containing(installedAt + QStringLiteral("/bin/zarn"));
            return installable ? installation.locate() : UpdateInstallation::current();
        };
        configuration.linkOpener = opener;
        configuration.quitApplication = [this] { ++quits; };
        return configuration;
    }

    void make(const QString& publicKey)
    {
        // The factory takes its own share of the script instead of the rig, so windows can be made
        // without holding the rig's address.
        updater = std::make_shared<StandardSoftwareUpdater>(
            configuration(publicKey), [script = script] { return std::make_unique<RecordingDriver>(script); },
            delegate);
    }
    // Made and started, with the program shown.
    void run(const QString& publicKey)
    {
        make(publicKey);
        updater->start();
        // Plays the program having been shown. The timer and the network monitor come into being
        // here, so tests can use both after run().
        if (startUpWork) startUpWork();
        // The network path's first report comes from the event loop.
        QTest::qWait(0);
    }

    // The count is the total since the rig was made, not since the last wait. It must match
    // exactly, so a session too many that has already ended fails the wait too.
    bool waitForSessionEnds(int count)
    {
        return QTest::qWaitFor([&] { return delegate.finished >= count; }, kSessionPatienceMs) &&
               delegate.finished == count;
    }
    // A scheduled check, as the timer starts it.
    void fireSchedule()
    {
        // Firing an idle timer would test something that cannot happen, so the run stops here.
        if (!timer || !timer->isActive()) qFatal("no scheduled check is planned");
        // Moves the clock to the deadline, as if the time had passed. If a test has already moved
        // it beyond that, it stays there and never goes back.
        now = std::max(now, timer->deadline);
        timer->fire();
    }
    // What the download folder still holds.
    QStringList downloadedFiles() const
    {
        return QDir(downloads.filePath(QStringLiteral("Updates"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

}  // namespace

class StandardSoftwareUpdaterTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    // The release key: its public half is what the updaters are configured with, through
    // keyText().
    OpenSsl::Owned<EVP_PKEY> key_;
    // Signs the archive in the row where the signature must not fit.
    OpenSsl::Owned<EVP_PKEY> otherKey_;

    QString keyText() const { return ZarnTest::publicKeyText(key_.get()); }

private slots:
    void initTestCase()
    {
        // QtTest calls this before the data functions, so they can already use keyText().
        key_ = ZarnTest::makeKeyPair();
        otherKey_ = ZarnTest::makeKeyPair();
    }

    void startRefusesABadConfiguration_data()
    {
        QTest::addColumn<QString>("feedURL");
        QTest::addColumn<QString>("publicKey");
        const QString good = QStringLiteral("https://updates.zarn.example/feed.xml");
        const QString key = keyText();
        QTest::newRow("malformed key") << good << QStringLiteral("not base64 at all!");
        // Proper base64, but one byte short of the 32 that an Ed25519 public key has.
        QTest::newRow("key of 31 bytes") << good << QString::fromLatin1(QByteArray(31, 'k').toBase64());
        QTest::newRow("empty key") << good << QString();
        QTest::newRow("http to another host") << QStringLiteral("http://updates.zarn.example/feed.xml") << key;
        // The host is the loopback one that plain http is accepted for, so only the scheme can be
        // the reason for refusal.
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/feed.xml") << key;
        QTest::newRow("not an address") << QStringLiteral("feed.xml") << key;
    }
    void startRefusesABadConfiguration()
    {
        QFETCH(QString, feedURL);
        QFETCH(QString, publicKey);
        UpdaterRig rig;
        StandardSoftwareUpdaterConfiguration configuration = rig.configuration(publicKey);
        // Changed before the updater is made, since the updater is handed the configuration in its
        // constructor.
        configuration.feedURL = feedURL;
        StandardSoftwareUpdater updater(configuration, [script = rig.script] { return std::make_unique<RecordingDriver>(script); },
                                        rig.delegate);
        QVERIFY_THROWS_EXCEPTION(Error, updater.start());
        QVERIFY(!updater.canCheckForUpdates());
        // The updater gave up before it asked for any work to be done later, so nothing is planned
        // either.
        QVERIFY(!rig.startUpWork);
        QCOMPARE(updater.checkForUpdates(), SoftwareUpdater::CheckStart::refused);
        // A refused check starts no session, so the delegate must not hear of an end.
        QCOMPARE(rig.delegate.finished, 0);
    }

    // What a killed unpacking left beside the installation goes once the
    // program shows, not before.
    void removesWhatEarlierUpdatesLeftOnceShown()
    {
        UpdaterRig rig;
        // A leftover in the installation's parent folder, named as the staging folders that other
        // tests here look for.
        const QString staging = rig.installation.home() + QStringLiteral("/.zarn.staging-Ab12Cd");
        QVERIFY(QDir().mkpath(staging + QStringLiteral("/bin")));
        rig.make(keyText());
        rig.updater->start();
        // Gives a clean-up that starts too early the time to show itself.
        QTest::qWait(50);
        QVERIFY(QFileInfo::exists(staging));
        QVERIFY(rig.startUpWork);
        rig.startUpWork();
        // The removal runs on a worker thread, so it has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(staging), kSessionPatienceMs);
        // Checks that the clean-up took the leftover and spared the installation itself.
        QCOMPARE(QDir(rig.installation.home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("zarn")});
    }

    // The version put back after a failed update tells it once; scheduled
    // checks pass over that release, a check by hand still offers it.
    void tellsAFailedUpdateOnce()
    {
        UpdaterRig rig;
        // The record lies in the installation's root before the updater starts, as a switch that
        // failed would leave it.
        const FailedUpdateRecord failed{.version = QStringLiteral("1.1.0"),
                                        .displayVersion = QStringLiteral("1.1.0"),
                                        .cause = FailedUpdateRecord::Cause::exited,
                                        .detail = QStringLiteral("The new version exited with status 1")};
        QVERIFY(failed.write(rig.installation.root()));
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        // Telling about the failed update is a session of its own. No check was started to bring
        // it about.
        QVERIFY(rig.waitForSessionEnds(1));
        QCOMPARE(rig.script->events, (QStringList{QStringLiteral("willShow 1.1.0"), QStringLiteral("rolledBack 1.1.0"),
                                                  QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        QCOMPARE(rig.script->lastRolledBack->cause, FailedUpdateRecord::Cause::exited);
        QCOMPARE(rig.script->lastRolledBack->detail, failed.detail);
        // Removed once told, which is why the next start has nothing to say.
        QVERIFY(!FailedUpdateRecord::exists(rig.installation.root()));
        // This is how scheduled checks come to pass over the release: it is stored as if the user
        // had skipped it.
        QCOMPARE(UpdateSettings(rig.store).skippedVersion()->text(), QStringLiteral("1.1.0"));

        rig.script->events.clear();
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(2));
        // One request after two sessions: the first told of the failure without asking the server.
        QCOMPARE(rig.feedRequests(), 1);
        QCOMPARE(rig.script->events, QStringList{QStringLiteral("willFinish")});

        // A check by hand does not heed the skipped version, so the same release is offered again.
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(3));
        QVERIFY2(rig.script->events.contains(QStringLiteral("found 1.1.0")), qPrintable(rig.script->events.join(u',')));

        // The next start tells nothing.
        rig.script->events.clear();
        // Makes a second updater on the same store and installation, which stands for the next
        // start of the program.
        rig.run(keyText());
        QTest::qWait(200);
        QCOMPARE(rig.script->events, QStringList());
    }

    void startWithoutWindowsFails()
    {
        UpdaterRig rig;
        // Everything else is in order; only the factory for the windows is empty.
        StandardSoftwareUpdater updater(rig.configuration(keyText()), {}, rig.delegate);
        QVERIFY_THROWS_EXCEPTION(Error, updater.start());
    }

    void readsTheFeed_data()
    {
        QTest::addColumn<QByteArray>("items");  // "ARCHIVE" stands for the archive's address
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("completed");  // the last check date is set
        // Filler of 64 bytes, the size of an Ed25519 signature. It is enough here because a
        // signature is checked against a downloaded archive, and these rows download nothing.
        const QByteArray signature(64, 's');
        // The address only has to be one the feed may name. The offers are put off, so it is not
        // contacted.
        const QUrl archive(QStringLiteral("http://127.0.0.1:9/zarn.tar.xz"));
        const QByteArray newer = itemOf(QStringLiteral("1.1.0"), archive, 1000, signature);
        const QStringList offered{QStringLiteral("checking"), QStringLiteral("willShow 1.1.0"),
                                  QStringLiteral("found 1.1.0"), QStringLiteral("dismiss"), QStringLiteral("willFinish")};
        const QStringList upToDate{QStringLiteral("checking"), QStringLiteral("upToDate 1.0"), QStringLiteral("dismiss"),
                                   QStringLiteral("willFinish")};
        // A scheduled check with nothing to show opens no window at all, not even to say that it
        // is checking.
        const QStringList quietlyNothing{QStringLiteral("willFinish")};
        const QStringList offeredQuietly{QStringLiteral("willShow 1.1.0"), QStringLiteral("found 1.1.0"),
                                         QStringLiteral("dismiss"), QStringLiteral("willFinish")};
        // Every item refused: what is newest is not known.
        const QStringList uncheckable{QStringLiteral("checking"), QStringLiteral("failure noUsableUpdate"),
                                      QStringLiteral("dismiss"), QStringLiteral("willFinish")};

        QTest::newRow("newer") << newer << false << QString() << offered << true;
        QTest::newRow("newer, scheduled") << newer << true << QString() << offeredQuietly << true;
        // The feed says 1.0 and the program runs 1.0.0; the missing part must count as zero.
        QTest::newRow("equal") << itemOf(QStringLiteral("1.0"), archive, 1000, signature) << false << QString()
                               << upToDate << true;
        QTest::newRow("older") << itemOf(QStringLiteral("0.9.7"), archive, 1000, signature) << false << QString()
                               << upToDate << true;
        QTest::newRow("older and newer") << itemOf(QStringLiteral("0.9"), archive, 1000, signature) + newer << false
                                         << QString() << offered << true;
        QTest::newRow("skipped, user check") << newer << false << QStringLiteral("1.1.0") << offered << true;
        QTest::newRow("skipped, scheduled") << newer << true << QStringLiteral("1.1.0") << quietlyNothing << true;
        // Skipping holds for the one version and not for those after it: 1.0.5 is skipped and
        // 1.1.0 still offered.
        QTest::newRow("an older one skipped, scheduled") << newer << true << QStringLiteral("1.0.5") << offeredQuietly
                                                         << true;
        QTest::newRow("equal, scheduled") << itemOf(QStringLiteral("1.0.0"), archive, 1000, signature) << true
                                          << QString() << quietlyNothing << true;
        QTest::newRow("no length") << itemOf(QStringLiteral("1.1.0"), archive, -1, signature) << false << QString()
                                   << uncheckable << false;
        QTest::newRow("no signature") << itemOf(QStringLiteral("1.1.0"), archive, 1000, {}) << false << QString()
                                      << uncheckable << false;
        QTest::newRow("enclosure over plain http")
            << itemOf(QStringLiteral("1.1.0"), QUrl(QStringLiteral("http://updates.zarn.example/z.tar.xz")), 1000, signature)
            << false << QString() << uncheckable << false;
        QTest::newRow("enclosure over ftp") << itemOf(QStringLiteral("1.1.0"), QUrl(QStringLiteral("ftp://127.0.0.1/z")),
                                                      1000, signature)
                                            << false << QString() << uncheckable << false;
        // A failure in a scheduled check shows nothing, and the check does not count as done, so
        // no date is set.
        QTest::newRow("the only item refused, scheduled") << itemOf(QStringLiteral("1.1.0"), archive, 1000, {}) << true
                                                          << QString() << quietlyNothing << false;
        // One usable item is enough to complete the check. The newer item has no signature and is
        // passed over, which leaves 0.9 and so nothing to offer.
        QTest::newRow("a refused item beside an older one")
            << itemOf(QStringLiteral("1.1.0"), archive, 1000, {}) + itemOf(QStringLiteral("0.9"), archive, 1000, signature)
            << false << QString() << upToDate << true;
        QTest::newRow("malformed XML") << QByteArray("<item><zarn:version>1.1.0</item>") << false << QString()
                                       << QStringList{QStringLiteral("checking"), QStringLiteral("failure malformedFeed"),
                                                      QStringLiteral("dismiss"), QStringLiteral("willFinish")}
                                       << false;
        QTest::newRow("malformed XML, scheduled") << QByteArray("<item><zarn:version>") << true << QString()
                                                  << quietlyNothing << false;
        // The comment alone holds a mebibyte, and the markup around it takes the feed over the
        // limit. A good newer item follows, so the size is the only reason not to offer it.
        QTest::newRow("oversized") << QByteArray("<!--") + QByteArray(1024 * 1024, 'x') + "-->" + newer << false
                                   << QString()
                                   << QStringList{QStringLiteral("checking"), QStringLiteral("failure malformedFeed"),
                                                  QStringLiteral("dismiss"), QStringLiteral("willFinish")}
                                   << false;
    }
    void readsTheFeed()
    {
        QFETCH(QByteArray, items);
        QFETCH(bool, scheduled);
        QFETCH(QString, skipped);
        QFETCH(QStringList, events);
        QFETCH(bool, completed);
        const auto log = ZarnTest::LogCapture::install();
        UpdaterRig rig;
        rig.serveFeed(items);
        // Stored before the updater starts, as a choice from an earlier run would be.
        if (!skipped.isEmpty()) UpdateSettings(rig.store).setSkippedVersion(*UpdateVersion::parse(skipped));
        rig.run(keyText());
        // Taken before fireSchedule() moves the clock, so for scheduled rows the check date is
        // later than this.
        const QDateTime before = rig.now;
        if (scheduled) {
            rig.fireSchedule();
        } else {
            QCOMPARE(rig.updater->checkForUpdates(), SoftwareUpdater::CheckStart::sessionStarted);
        }
        QVERIFY(rig.waitForSessionEnds(1));
        QCOMPARE(rig.script->events, events);
        // The date is set only when the check learned something. A failed one leaves it unset.
        QCOMPARE(rig.updater->lastUpdateCheckDate().isValid(), completed);
        if (completed) QVERIFY(rig.updater->lastUpdateCheckDate() >= before);
        QVERIFY(rig.updater->canCheckForUpdates());
        // One request also in the failing rows, so a session does not try again by itself.
        QCOMPARE(rig.feedRequests(), 1);
        // A background check that shows nothing says why in the log.
        if (events == QStringList{QStringLiteral("willFinish")}) {
            // A completed check logs at info level, a failed one as an error. The message only has
            // to begin with this text.
            const QString why = completed ? QStringLiteral("No update to offer: 1.0.0 runs")
                                          : QStringLiteral("The scheduled update session failed: ");
            const QStringList lines = log->messages(completed ? LogFlag::info : LogFlag::error, QStringLiteral("UpdateSession"));
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(why); }),
                     qPrintable(lines.join(u'\n')));
        }
    }

    void unreachableFeed()
    {
        UpdaterRig rig;
        rig.peer.answer("/feed.xml", {.head = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0"});
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        // The event after "checking". value() gives an empty string when there is none, so a short
        // list fails the comparison and does not crash the test.
        QCOMPARE(rig.script->events.value(1), QStringLiteral("failure feedUnreachable"));
        // The reason given to the user names the status the server answered with.
        QVERIFY(rig.script->lastFailure->reason.contains(QStringLiteral("503")));
        QVERIFY(!rig.updater->lastUpdateCheckDate().isValid());
    }

    void releaseNotesFromTheirLink_data()
    {
        QTest::addColumn<bool>("served");
        QTest::newRow("read") << true;
        QTest::newRow("missing") << false;
    }
    void releaseNotesFromTheirLink()
    {
        QFETCH(bool, served);
        UpdaterRig rig;
        const QByteArray notes = "## What's new\n- Faster.\n";
        // When not served, the peer has no answer set for this address. The update must be offered
        // all the same, with a reason in place of the notes.
        if (served) rig.peer.answer("/notes.md", ok("text/markdown", notes));
        rig.offer(QStringLiteral("1.1.0"), key_.get(),
                  "<zarn:releaseNotesLink>" + rig.url("/notes.md").toEncoded() + "</zarn:releaseNotesLink>");
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        QVERIFY(rig.script->events.contains(QStringLiteral("found 1.1.0")));
        QCOMPARE(rig.script->lastOffer->releaseNotes, served ? QString::fromUtf8(notes) : QString());
        // Exactly one of the two is there: the failure text is empty when the notes were read, and
        // filled when they were not.
        QCOMPARE(rig.script->lastOffer->releaseNotesFailure.isEmpty(), served);
        QCOMPARE(rig.script->lastOffer->runningDisplayVersion, QStringLiteral("1.0"));
    }

    // Install: the real download and check of the archive. A good one is
    // staged beside the installation and offered for installing (the window
    // answers not now); a bad one is deleted and nothing is staged.
    void downloadIsVerified_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signedBytes");
        QTest::addColumn<qint64>("length");  // the enclosure's
        QTest::addColumn<bool>("byOtherKey");
        QTest::addColumn<QString>("outcome");
        const QByteArray bytes = releaseArchive();
        const qint64 size = bytes.size();
        QTest::newRow("right key") << bytes << bytes << size << false << QStringLiteral("ready 1.1.0");
        QTest::newRow("other key") << bytes << bytes << size << true << QStringLiteral("failure badSignature");
        // The length still fits, so only the signature check can find this one.
        QTest::newRow("one flipped byte") << ZarnTest::flipped(bytes, size / 3) << bytes << size << false
                                          << QStringLiteral("failure badSignature");
        // The signature does not fit either, but the length is what must be reported, as the
        // plainer cause.
        QTest::newRow("truncated file") << bytes.chopped(100) << bytes << size << false
                                        << QStringLiteral("failure wrongLength");
        // The file and its signature are good, and the feed gives one byte too few. What arrives
        // must match the stated length exactly.
        QTest::newRow("longer than its length") << bytes << bytes << size - 1 << false
                                                << QStringLiteral("failure wrongLength");
        QTest::newRow("shorter length") << bytes << bytes << size + 1 << false << QStringLiteral("failure wrongLength");
        // Genuine, correctly signed releases offered as 1.1.0.
        for (const QByteArray& older : {QByteArray("1.0.0"), QByteArray("0.9.0")}) {
            // Signed with the right key, so length and signature both pass. Only the version
            // inside the archive shows that it is not the release on offer, which keeps an old
            // release from being passed off as new.
            const QByteArray relabelled = ZarnTest::releaseArchiveBytes(older, "#!/bin/sh\nexit 0\n");
            QTest::addRow("release %s relabelled", older.constData())
                << relabelled << relabelled << qint64(relabelled.size()) << false << QStringLiteral("failure wrongVersion");
        }
    }
    void downloadIsVerified()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signedBytes);
        QFETCH(qint64, length);
        QFETCH(bool, byOtherKey);
        QFETCH(QString, outcome);
        UpdaterRig rig;
        // Taken before the updater runs, to compare with the tree at the end.
        const QStringList installed = rig.installation.tree();
        const QByteArray signature = ZarnTest::sign(byOtherKey ? otherKey_.get() : key_.get(), signedBytes);
        // Built by hand because offer() states the true length and signs what it serves, while
        // these rows need the two to differ.
        rig.serveFeed(itemOf(QStringLiteral("1.1.0"), rig.url("/zarn.tar.xz"), length, signature));
        rig.serveArchive(served);
        rig.script->choice = UpdateOfferChoice::install;
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        const QStringList expected{QStringLiteral("checking"), QStringLiteral("willShow 1.1.0"),
                                   QStringLiteral("found 1.1.0"), QStringLiteral("downloading %1").arg(length)};
        // Up to the download all rows go the same way. What follows depends on how far the archive
        // gets, so only the outcome and the last two events are checked.
        QCOMPARE(rig.script->events.mid(0, 4), expected);
        QVERIFY2(rig.script->events.contains(outcome), qPrintable(rig.script->events.join(u',')));
        QCOMPARE(rig.script->events.mid(rig.script->events.size() - 2),
                 (QStringList{QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        // Nothing of the download is kept, verified or not, and the
        // installation is as it was: a staged update not installed is gone.
        QCOMPARE(rig.downloadedFiles(), QStringList());
        QCOMPARE(rig.installation.tree(), installed);
        // The window answered not now, so not even the good archive makes the program quit.
        QCOMPARE(rig.quits, 0);
        const bool good = outcome.startsWith(QStringLiteral("ready"));
        // The last progress report must reach the full length, or the window's bar would stop
        // short of the end.
        if (good) QCOMPARE(rig.script->lastProgress, length);
        if (!good) QCOMPARE(QStringLiteral("failure ") + RecordingDriver::kindName(rig.script->lastFailure->kind), outcome);
    }

    // The disk fills up between the unpacking and the switch: the user is
    // told that, as when it fills up while unpacking, and nothing changed.
    void aFullDiskAtTheSwitchIsToldAsSuch()
    {
        // One mebibyte is room for the small installation and the staged release, and can be
        // filled quickly.
        ZarnTest::TinyTmpfs disk(1024 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(QStringLiteral("needs a small disk of its own: ") + disk.failure()));
        UpdaterRig rig;
        // Puts the installation on the small disk, where the staging beside it then lands as well.
        rig.installedAt = disk.path() + QStringLiteral("/zarn");
        QVERIFY(ZarnTest::writeInstallation(rig.installedAt, "1.0.0", "#!/bin/sh\nexit 0\n"));
        const QStringList installed = ZarnTest::folderTree(rig.installedAt);
        bool filled = false;
        // Runs while the window says the update is ready, after the unpacking and before the
        // switch. Setting it also makes the window answer yes.
        rig.script->beforeInstalling = [&] { filled = disk.fill(); };
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.script->choice = UpdateOfferChoice::install;
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        // Without this a disk that could not be filled would make the test say nothing about a
        // full one.
        QVERIFY(filled);
        QVERIFY2(rig.script->events.contains(QStringLiteral("ready 1.1.0")), qPrintable(rig.script->events.join(u',')));
        QVERIFY(rig.script->lastFailure);
        QCOMPARE(RecordingDriver::kindName(rig.script->lastFailure->kind), QStringLiteral("notEnoughSpace"));
        QCOMPARE(rig.quits, 0);
        // Done before the listing below, which expects nothing on the disk but the installation.
        disk.freeSpace();
        QCOMPARE(ZarnTest::folderTree(rig.installedAt), installed);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("zarn")});
    }

    // A session that ends while the archive is unpacked stops the unpacking
    // at the next entry and leaves nothing staged.
    void endingWhileUnpackingStopsIt()
    {
        QList<ZarnTest::ArchiveEntry> many{ZarnTest::ArchiveEntry::folder("lib")};
        const QByteArray megabyte(1024 * 1024, '\0');
        // 400 files of one mebibyte each, all zeros: small to serve once compressed, but long
        // enough in unpacking for the test to step in halfway.
        for (int i = 0; i < 400; ++i) many.append(ZarnTest::ArchiveEntry::file("lib/part-" + QByteArray::number(i), megabyte));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("large.tar.xz"));
        QVERIFY(ZarnTest::writeArchive(path, ZarnTest::releaseEntries("1.1.0", "#!/bin/sh\nexit 0\n", many),
                                       ZarnTest::ArchiveCompression::xz, 0));
        QFile large(path);
        QVERIFY(large.open(QIODevice::ReadOnly));
        const auto log = ZarnTest::LogCapture::install();
        UpdaterRig rig;
        // Set before offer(), which signs and serves these bytes.
        rig.release.bytes = large.readAll();
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.script->choice = UpdateOfferChoice::install;
        rig.run(keyText());
        rig.updater->checkForUpdates();
        const auto stagingFolders = [&] {
            return QDir(rig.installation.home()).entryList({QStringLiteral(".zarn.staging-*")}, QDir::Dirs | QDir::Hidden);
        };
        // The folder's appearance is the sign that the unpacking has begun.
        QVERIFY(QTest::qWaitFor([&] { return !stagingFolders().isEmpty(); }, kSessionPatienceMs));
        // Destroying the updater ends the session in the middle of the unpacking, which goes on on
        // another thread.
        rig.updater.reset();
        QVERIFY(rig.waitForSessionEnds(1));
        // The unpacking thread removes its folder before it logs why.
        QVERIFY(QTest::qWaitFor([&] { return stagingFolders().isEmpty(); }, kSessionPatienceMs));
        QVERIFY(QTest::qWaitFor(
            [&] { return log->count(LogFlag::error, QStringLiteral("Not installing the update 1.1.0: Cancelled.")) == 1; },
            kSessionPatienceMs));
        // The message of a finished staging must be absent, or the session ended too late to have
        // stopped anything.
        QCOMPARE(log->count(LogFlag::info, QStringLiteral("Staged the update in")), 0);
    }

    // Whether this installation can be replaced is asked when the user
    // chooses Install Update: a refusal is shown at once and nothing is
    // downloaded.
    void cannotInstallHereBeforeTheDownload_data()
    {
        QTest::addColumn<bool>("openPage");
        QTest::newRow("the release's page opened") << true;
        QTest::newRow("not wanted") << false;
    }
    void cannotInstallHereBeforeTheDownload()
    {
        QFETCH(bool, openPage);
        UpdaterRig rig;
        const QUrl page(QStringLiteral("https://zarn.example/releases/1.1.0"));
        // The item's link is the release's page, the address offered when the update cannot be
        // installed here.
        rig.offer(QStringLiteral("1.1.0"), key_.get(), "<link>" + page.toEncoded() + "</link>");
        rig.installable = false;
        rig.script->choice = UpdateOfferChoice::install;
        rig.script->openPage = openPage;
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        QCOMPARE(rig.script->events,
                 (QStringList{QStringLiteral("checking"), QStringLiteral("willShow 1.1.0"), QStringLiteral("found 1.1.0"),
                              QStringLiteral("cannotInstallHere"), QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        // The refusal must come before the download, so the archive is not even asked for.
        QCOMPARE(rig.peer.requestsFor("/zarn.tar.xz"), 0);
        QCOMPARE(rig.downloadedFiles(), QStringList());
        // The page goes to the link opener only when the user wants it, and then once.
        QCOMPARE(rig.opener->handedOver, openPage ? QList<QUrl>{page} : QList<QUrl>());
        QCOMPARE(rig.quits, 0);
    }

    void remindLaterThenSkip()
    {
        UpdaterRig rig;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        // Putting the offer off stores nothing, unlike skipping it.
        QVERIFY(!UpdateSettings(rig.store).skippedVersion());

        // Remind Me Later: the next check offers it again.
        rig.script->choice = UpdateOfferChoice::skipThisVersion;
        rig.script->events.clear();
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(2));
        QVERIFY(rig.script->events.contains(QStringLiteral("found 1.1.0")));
        QCOMPARE(UpdateSettings(rig.store).skippedVersion()->text(), QStringLiteral("1.1.0"));

        // Skipped: a scheduled check shows nothing.
        rig.script->events.clear();
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(3));
        QCOMPARE(rig.script->events, QStringList{QStringLiteral("willFinish")});
        // All three checks read the feed. The skipped version is passed over only after that.
        QCOMPARE(rig.feedRequests(), 3);
    }

    // However a session ends, its end reaches the delegate once, and an
    // answer given after it does nothing.
    void sessionEndsOnce_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancel while checking") << QStringLiteral("cancelChecking");
        QTest::newRow("cancel while downloading") << QStringLiteral("cancelDownload");
        QTest::newRow("updater gone with the window open") << QStringLiteral("destroy");
        QTest::newRow("the program quits with the window open") << QStringLiteral("quit");
        QTest::newRow("cannot install here, page not wanted") << QStringLiteral("cannotInstall");
    }
    void sessionEndsOnce()
    {
        QFETCH(QString, ending);
        UpdaterRig rig;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        // A download that never ends unless cancelled.
        if (ending == QStringLiteral("cancelDownload"))
            rig.peer.answer("/zarn.tar.xz", MisbehavingPeer::trickling("application/x-xz"));
        rig.script->cancelChecking = ending == QStringLiteral("cancelChecking");
        rig.script->cancelDownload = ending == QStringLiteral("cancelDownload");
        // In these two cases the offer gets no answer, so the session would stay open if it were
        // not ended from outside.
        const bool leftOpen = ending == QStringLiteral("destroy") || ending == QStringLiteral("quit");
        rig.script->answerUpdateFound = !leftOpen;
        rig.script->choice = UpdateOfferChoice::install;
        rig.installable = ending != QStringLiteral("cannotInstall");
        rig.run(keyText());
        rig.updater->checkForUpdates();
        if (leftOpen) {
            // The offer is recorded when the window is asked to show it, so from here on the
            // window is open.
            QVERIFY(QTest::qWaitFor([&] { return rig.script->lastOffer.has_value(); }, kSessionPatienceMs));
            // For quitting, the signal is sent by hand, because really quitting would take the
            // test program down with it.
            if (ending == QStringLiteral("destroy")) rig.updater.reset();
            else QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        }
        QVERIFY(rig.waitForSessionEnds(1));
        // A copy, because an answer might open another window and so add to the list while it is
        // being walked.
        const QList<std::function<void()>> answers = rig.script->answers;
        // Calls every callback handed out, those already used among them, as a late click in a
        // closing window might.
        for (const auto& answer : answers) answer();
        QTest::qWait(50);
        // Still one end after all the late answers, and below one dismissal.
        QCOMPARE(rig.delegate.finished, 1);
        QCOMPARE(rig.script->events.count(QStringLiteral("dismiss")), 1);
        QCOMPARE(rig.script->events.last(), QStringLiteral("willFinish"));
        QCOMPARE(rig.downloadedFiles(), QStringList());
        if (rig.script->cancelDownload) {
            QVERIFY(rig.script->events.contains(QStringLiteral("downloading %1").arg(rig.release.bytes.size())));
            // Preparing follows a finished download, so it must not appear after a cancelled one.
            QVERIFY(!rig.script->events.contains(QStringLiteral("preparing")));
        }
    }

    void stateFollowsSessions()
    {
        UpdaterRig rig;
        // An empty feed offers nothing but still completes the check, so a date is stored.
        rig.serveFeed({});
        rig.make(keyText());
        QVERIFY(!rig.updater->canCheckForUpdates());
        // Connected before start(), so that no change is missed.
        QSignalSpy changes(rig.updater.get(), &SoftwareUpdater::canCheckForUpdatesChanged);
        rig.updater->start();
        QVERIFY(rig.updater->canCheckForUpdates());
        QVERIFY(!rig.updater->lastUpdateCheckDate().isValid());

        QCOMPARE(rig.updater->checkForUpdates(), SoftwareUpdater::CheckStart::sessionStarted);
        QVERIFY(!rig.updater->canCheckForUpdates());
        // A session is running, so a second one is refused and not queued.
        QCOMPARE(rig.updater->checkForUpdates(), SoftwareUpdater::CheckStart::refused);
        QVERIFY(rig.waitForSessionEnds(1));
        QVERIFY(rig.updater->canCheckForUpdates());
        const QDateTime checked = rig.updater->lastUpdateCheckDate();
        // Exactly equal, because the rig's clock has not moved since the check.
        QCOMPARE(checked, rig.now);
        // Reported: the session's start, the completed check, its end.
        QVERIFY(changes.size() >= 3);
        QCOMPARE(changes.first().at(0).toBool(), false);
        QCOMPARE(changes.last().at(0).toBool(), true);
        QCOMPARE(changes.last().at(1).toDateTime(), checked);

        // Kept across runs: in the store's file.
        QVERIFY(rig.store->flush());
        QFile file(rig.store->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Decoded from the file and not asked of the store, which shows that the date has reached
        // the disk.
        const auto stored = UserDefaults::decode(file.readAll(), nullptr);
        QVERIFY(stored);
        QCOMPARE(stored->value(QString::fromLatin1(UpdateSettings::kLastCheckDateKey)).toDateTime(), checked);
        // The old updater goes before a new one is made on the same store.
        rig.updater.reset();
        rig.run(keyText());
        QCOMPARE(rig.updater->lastUpdateCheckDate(), checked);
    }

    void nothingBeforeTheProgramShows()
    {
        UpdaterRig rig;
        rig.serveFeed({});
        rig.make(keyText());
        rig.updater->start();
        QTest::qWait(100);
        QVERIFY(rig.startUpWork);
        // Neither a timer nor a network monitor may exist yet, and the server has seen no request
        // of any kind.
        QVERIFY(!rig.timer);
        QVERIFY(!rig.reachability);
        QCOMPARE(rig.peer.heads.size(), 0);

        const QDateTime shown = rig.now;
        rig.startUpWork();
        QVERIFY(rig.timer && rig.timer->isActive());
        // The first check comes five minutes after showing at the earliest, which keeps it out of
        // the program's start.
        QVERIFY(rig.timer->deadline >= shown.addSecs(5 * 60));
        QCOMPARE(rig.peer.heads.size(), 0);
    }

    void firstCheckWaitsEvenWhenOverdue()
    {
        UpdaterRig rig;
        rig.serveFeed({});
        // Ten days back against an interval of one day, so the check is nine days overdue.
        UpdateSettings(rig.store).setLastCheckDate(rig.now.addDays(-10));
        rig.run(keyText());
        QVERIFY(rig.timer->deadline >= rig.now.addSecs(5 * 60));
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(1));
        // The next one a day later.
        QCOMPARE(rig.timer->deadline, rig.now.addDays(1));
    }

    void aMachineThatSleptCatchesUpOnce()
    {
        UpdaterRig rig;
        rig.serveFeed({});
        rig.run(keyText());
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(1));
        // Asleep for three days: the timer fires once on waking.
        rig.now = rig.now.addDays(3);
        // Fired directly with the clock two days past the deadline, as a timer does that could not
        // go off in time.
        rig.timer->fire();
        QVERIFY(rig.waitForSessionEnds(2));
        // Two requests in all: one before the sleep and one after it, not one for each missed day.
        QCOMPARE(rig.feedRequests(), 2);
        QVERIFY(rig.timer->isActive());
        // The next check is planned from the waking, so the old rhythm is not caught up with.
        QCOMPARE(rig.timer->deadline, rig.now.addDays(1));
    }

    void noCheckWhileOffline()
    {
        UpdaterRig rig;
        rig.serveFeed({});
        rig.run(keyText());
        rig.reachability->change(QNetworkInformation::Reachability::Disconnected);
        // The check falls due with the network down, and must be held back and not fail.
        rig.fireSchedule();
        QTest::qWait(100);
        QCOMPARE(rig.feedRequests(), 0);
        QCOMPARE(rig.delegate.finished, 0);
        QVERIFY(rig.updater->schedule()->isWaitingForNetwork());

        rig.reachability->change(QNetworkInformation::Reachability::Online);
        // Coming back online starts the check that was waiting, without the timer firing again.
        QVERIFY(rig.waitForSessionEnds(1));
        // A second break must not start another check, because the waiting one has been used up.
        rig.reachability->change(QNetworkInformation::Reachability::Disconnected);
        rig.reachability->change(QNetworkInformation::Reachability::Online);
        QTest::qWait(100);
        QCOMPARE(rig.feedRequests(), 1);
    }

    void automaticChecksOff()
    {
        UpdaterRig rig;
        UpdateSettings(rig.store).setAutomaticallyChecks(false);
        rig.run(keyText());
        // The timer is made all the same but not started, so that it is there when checks are
        // turned on.
        QVERIFY(rig.timer && !rig.timer->isActive());
        QVERIFY(!rig.updater->schedule()->nextCheckDate().isValid());
    }

    // Without the desktop's notifications a reminder cannot be posted: the
    // update is shown in its window rather than lost.
    void reminderWithoutNotificationsShowsTheWindow()
    {
        UpdaterRig rig;
        // Reminders are wanted, but the rig names no bus to post them on.
        rig.delegate.gentle = true;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        rig.fireSchedule();
        // One session only: the window opens in the scheduled session itself. When a bus is given
        // and posting on it fails, a second session shows the window.
        QVERIFY(rig.waitForSessionEnds(1));
        QCOMPARE(rig.script->events, (QStringList{QStringLiteral("willShow 1.1.0"), QStringLiteral("found 1.1.0"),
                                                  QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        QVERIFY(!rig.updater->hasPendingReminder());
    }

    // Gentle reminders: a scheduled check that finds an update posts a
    // notification and shows no window; its action shows the update.
    void reminderNotification()
    {
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        ZarnTest::BusMock server(bus, {QStringLiteral("--session"), QStringLiteral("-t"),
                                       QStringLiteral("notification_daemon")});
        // The name must be owned before the updater posts, or the notification would go to nobody.
        QVERIFY2(server.waitForName(QStringLiteral("org.freedesktop.Notifications")), qPrintable(server.failure()));

        const auto log = ZarnTest::LogCapture::install();
        UpdaterRig rig;
        rig.notificationBus = bus.connection();
        rig.delegate.gentle = true;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(1));
        // The scheduled session ends without a window; the reminder stays pending beyond it.
        QCOMPARE(rig.script->events, QStringList{QStringLiteral("willFinish")});
        QVERIFY(rig.updater->hasPendingReminder());

        // The answer to the posting comes over the bus after the session has ended, so the log
        // line is waited for.
        QVERIFY(QTest::qWaitFor([&] { return !log->messages(LogFlag::info, QStringLiteral("UpdateReminderNotification")).isEmpty(); },
                                kSessionPatienceMs));
        QCOMPARE(notifyCalls(bus), 1);

        // Plays the user's click on the notification. The fresh server gave its first notification
        // the number 1, and "us" is the signal's signature: an unsigned number and a string.
        QVERIFY(server.emitSignal(QStringLiteral("org.freedesktop.Notifications"),
                                  QStringLiteral("/org/freedesktop/Notifications"),
                                  QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"),
                                  QStringLiteral("us"), {uint(1), QStringLiteral("default")}));
        QVERIFY(rig.waitForSessionEnds(2));
        QCOMPARE(rig.script->events,
                 (QStringList{QStringLiteral("willFinish"), QStringLiteral("willShow 1.1.0"), QStringLiteral("found 1.1.0"),
                              QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        // The update came from a scheduled check, and clicking the reminder does not turn it into
        // one the user started.
        QCOMPARE(rig.delegate.shownUserInitiated, QList<bool>{false});
        QVERIFY(!rig.updater->hasPendingReminder());
        // The update found earlier is shown as it was, without asking the server for the feed
        // again.
        QCOMPARE(rig.feedRequests(), 1);
    }
    // Where no reminder can be posted, the scheduled check's update shows in
    // its window instead, taking no focus, and the check counts as done.
    void aFoundUpdateReachesTheUser_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::newRow("a session bus without a notification server") << QStringLiteral("no server");
        QTest::newRow("a server that answers with errors") << QStringLiteral("broken server");
        QTest::newRow("a bus that cannot be reached") << QStringLiteral("no bus");
    }
    void aFoundUpdateReachesTheUser()
    {
        QFETCH(QString, desktop);
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        std::optional<ZarnTest::BusMock> server;
        if (desktop == QStringLiteral("broken server")) {
            // It owns the name but knows none of the server's methods.
            server.emplace(bus, QStringList{QStringLiteral("org.freedesktop.Notifications"),
                                            QStringLiteral("/org/freedesktop/Notifications"),
                                            QStringLiteral("org.freedesktop.Notifications")});
            QVERIFY2(server->waitForName(QStringLiteral("org.freedesktop.Notifications")), qPrintable(server->failure()));
        }
        const auto log = ZarnTest::LogCapture::install();
        UpdaterRig rig;
        // A socket path that does not exist gives a connection that is not connected, so posting
        // fails at once.
        rig.notificationBus = desktop == QStringLiteral("no bus")
                                  ? QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zarn-test-bus"),
                                                                  QStringLiteral("zarn-test-no-bus"))
                                  : bus.connection();
        rig.delegate.gentle = true;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        rig.fireSchedule();
        // Two ends: first the quiet session that tried to post the reminder, then the one that
        // shows the window in its place.
        QVERIFY(rig.waitForSessionEnds(2));
        QCOMPARE(rig.script->events,
                 (QStringList{QStringLiteral("willFinish"), QStringLiteral("willShow 1.1.0"), QStringLiteral("found 1.1.0"),
                              QStringLiteral("dismiss"), QStringLiteral("willFinish")}));
        // The user did not ask for this window, so it must not take the keyboard from what they
        // are doing.
        QCOMPARE(rig.script->lastOffer->focus, UpdateOfferFocus::leftWhereItIs);
        QCOMPARE(rig.delegate.shownTakingFocus, QList<bool>{false});
        QCOMPARE(rig.delegate.shownUserInitiated, QList<bool>{false});
        QVERIFY(!rig.updater->hasPendingReminder());
        QCOMPARE(rig.updater->lastUpdateCheckDate(), rig.now);
        QCOMPARE(rig.feedRequests(), 1);
        // Exactly one line, so the posting is not tried over and over.
        QCOMPARE(log->count(LogFlag::error, QStringLiteral("Cannot show the update reminder: ")), 1);
        // 0 and not -1: the mock could be asked, and no notification had been shown.
        if (server) QCOMPARE(notifyCalls(bus), 0);
    }

    // The version shown comes from the feed: a server that reads markup in
    // the body gets it escaped, one of plain text gets it as it is.
    void reminderTextIsEscapedForMarkup_data()
    {
        QTest::addColumn<QString>("capabilities");  // empty: the mock's own, markup among them
        QTest::addColumn<QString>("body");
        // The version in the feed reads <b>1.1</b> & co once parsed. Escaping it again makes the
        // user see those characters, where otherwise the server would set 1.1 in bold.
        QTest::newRow("a server that reads markup")
            << QString() << QStringLiteral("Zarn &lt;b&gt;1.1&lt;/b&gt; &amp; co is ready to install.");
        QTest::newRow("a server of plain text") << QStringLiteral("body actions")
                                                << QStringLiteral("Zarn <b>1.1</b> & co is ready to install.");
    }
    void reminderTextIsEscapedForMarkup()
    {
        QFETCH(QString, capabilities);
        QFETCH(QString, body);
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("-t"), QStringLiteral("notification_daemon")};
        // The mock takes its settings as JSON; this list of capabilities leaves out the one for
        // markup in the body.
        if (!capabilities.isEmpty())
            arguments << QStringLiteral("-p") << QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities);
        ZarnTest::BusMock server(bus, arguments);
        QVERIFY2(server.waitForName(QStringLiteral("org.freedesktop.Notifications")), qPrintable(server.failure()));
        UpdaterRig rig;
        rig.notificationBus = bus.connection();
        rig.delegate.gentle = true;
        // Escaped once for the XML of the feed. The parser undoes this, so any escaping in the
        // notification is the updater's own.
        rig.offer(QStringLiteral("1.1.0"), key_.get(),
                  "<zarn:displayVersion>&lt;b&gt;1.1&lt;/b&gt; &amp; co</zarn:displayVersion>");
        rig.run(keyText());
        rig.fireSchedule();
        QVERIFY(rig.waitForSessionEnds(1));
        QVERIFY(QTest::qWaitFor([&] { return notifyCalls(bus) == 1; }, kSessionPatienceMs));
        QCOMPARE(notifiedBodies(bus)->value(0), body);
        QVERIFY(rig.updater->hasPendingReminder());
        QCOMPARE(rig.script->events, QStringList{QStringLiteral("willFinish")});
    }

    // When the first scheduled check is due, from the stored interval (never
    // under its floor of an hour) and the last check (one "in the future"
    // counting as now).
    void scheduleFollowsTheLastCheck_data()
    {
        QTest::addColumn<qint64>("intervalSeconds");  // stored; 0: none stored
        QTest::addColumn<qint64>("lastCheckMinutes");  // from now
        QTest::addColumn<qint64>("dueMinutes");        // from now
        // The stored minute is raised to an hour: a check 30 minutes ago plus 60 makes the next
        // due in 30.
        QTest::newRow("an interval under the floor") << qint64(60) << qint64(-30) << qint64(30);
        // Two hours are above the floor and used as stored: 120 minutes less the 30 already gone
        // leave 90.
        QTest::newRow("an interval over the floor") << qint64(2 * 60 * 60) << qint64(-30) << qint64(90);
        // No interval is stored, so the default of a day applies. Counting from the stored date
        // would put the check 31 days off; counting from now gives 1440 minutes.
        QTest::newRow("a last check in the future") << qint64(0) << qint64(30 * 24 * 60) << qint64(24 * 60);
    }
    void scheduleFollowsTheLastCheck()
    {
        QFETCH(qint64, intervalSeconds);
        QFETCH(qint64, lastCheckMinutes);
        QFETCH(qint64, dueMinutes);
        UpdaterRig rig;
        rig.serveFeed({});
        UpdateSettings settings(rig.store);
        // With 0 nothing is stored, which leaves the updater its default.
        if (intervalSeconds > 0) settings.setCheckInterval(std::chrono::seconds(intervalSeconds));
        settings.setLastCheckDate(rig.now.addSecs(lastCheckMinutes * 60));
        rig.run(keyText());
        QVERIFY(rig.timer && rig.timer->isActive());
        // Even the shortest row, 30 minutes, lies beyond the five minutes the first check always
        // waits, so that wait does not affect the result.
        QCOMPARE(rig.timer->deadline, rig.now.addSecs(dueMinutes * 60));
    }

    // A redirect leads only where the feed itself may be: a success from
    // plain http to another host is refused before its body is read, and
    // nothing of it is offered.
    void aRedirectLeadsOnlyWhereTheFeedMayBe()
    {
        UpdaterRig rig;
        const QByteArray elsewhere = "http://updates.zarn.example/feed.xml";
        const MisbehavingPeer::Answer redirect{.head = "HTTP/1.1 302 Found\r\nLocation: " + elsewhere + "\r\nContent-Length: 0"};
        rig.peer.answer("/feed.xml", redirect);
        // The peer is also the proxy that every address is reached through,
        // so that it answers for the other host.
        rig.peer.answer(rig.url("/feed.xml").toEncoded(), redirect);
        // The other host would serve a newer release with everything an item needs, so following
        // the redirect to the end would show an offer.
        rig.peer.answer(elsewhere, ok("application/rss+xml",
                                      feedOf(itemOf(QStringLiteral("1.1.0"), QUrl(QStringLiteral("http://127.0.0.1:9/z.tar.xz")),
                                                    1000, QByteArray(64, 's')))));
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(rig.base.port())));
        // The proxy holds for the whole program. The guard puts the old one back even when a check
        // returns early, so later tests are not sent through a server that is gone.
        auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(before); });
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        // The other address was asked once, so the refusal came with its answer and not before the
        // request.
        QCOMPARE(rig.peer.requestsFor(elsewhere), 1);
        QCOMPARE(rig.script->events.value(1), QStringLiteral("failure feedUnreachable"));
        // The reason names the host the feed was redirected to.
        QVERIFY2(rig.script->lastFailure->reason.contains(QStringLiteral("updates.zarn.example")),
                 qPrintable(rig.script->lastFailure->reason));
        QVERIFY(!rig.updater->lastUpdateCheckDate().isValid());
    }

    // A feed of up to a mebibyte is read on a worker thread, never the GUI's.
    void theFeedIsReadOffTheGuiThread()
    {
        QThread* gui = QCoreApplication::instance()->thread();
        // Atomic, because the observer runs on whichever thread does the parsing while the test
        // waits on this one.
        std::atomic<int> onGui{0};
        std::atomic<int> offGui{0};
        setFeedParseObserverForTesting([&] { ++(QThread::currentThread() == gui ? onGui : offGui); });
        // The observer is global and refers to the counters above. The rig, declared after this
        // guard, goes first, then the observer is cleared, and only then do the counters go.
        auto restore = qScopeGuard([] { setFeedParseObserverForTesting({}); });
        UpdaterRig rig;
        rig.offer(QStringLiteral("1.1.0"), key_.get());
        rig.run(keyText());
        rig.updater->checkForUpdates();
        QVERIFY(rig.waitForSessionEnds(1));
        QVERIFY(rig.script->events.contains(QStringLiteral("found 1.1.0")));
        QCOMPARE(onGui.load(), 0);
        // Parsed once and on another thread. Without this check, an observer that is not called at
        // all would pass the one above.
        QCOMPARE(offGui.load(), 1);
    }
};

ZARN_TEST_GUILESS_MAIN(StandardSoftwareUpdaterTest)
#include "tst_StandardSoftwareUpdater.moc"
