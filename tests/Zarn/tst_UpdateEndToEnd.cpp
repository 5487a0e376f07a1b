// The updater end to end, as a user meets it: the real update service over
// the real standard updater and its real windows, clicked like a user clicks
// them, under the offscreen platform. The feed and the archive come from a
// loopback server, signed with a real Ed25519 key pair; the settings are a
// store of their own; an update goes into an installation in a temporary home
// folder whose program is the update probe. Only the wall-clock timer is the
// test's, so that a day passes at once.
#include "Zarn/Shell/ActivationPolicy.h"
#include "Zarn/Shell/AppUpdateService.h"
#include "Zarn/Updates/UpdateWindow.h"
#include "Zarn/Updates/UpdateWindows.h"

#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"
#include "Platform/Updates/StandardSoftwareUpdater.h"
#include "tests/support/DeadlineWait.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/ManualWallClockTimer.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingLinkOpener.h"
#include "tests/support/ReleaseArchive.h"
#include "tests/support/SwitchableReachability.h"
#include "tests/support/TemporaryInstallation.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UpdateKeys.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <csignal>

using Platform::UpdateInstallation;
using ZarnTest::MisbehavingPeer;

namespace {

// Upper limit for one wait, not for a whole test. The waits poll and return as soon as their
// condition holds, so only a failing test spends the full 30 seconds.
constexpr int kPatienceMs = 30000;
// Goes into the bundle info as well as the updater's configuration. A feed that offers exactly
// this version is the up-to-date case. The temporary installations spell "1.0.0" out themselves,
// so both have to change together.
const QString kRunningVersion = QStringLiteral("1.0.0");
// The child that installs and relaunches finds its installation and its
// folder through these.
const char kChildProgramVariable[] = "ZARN_END_TO_END_INSTALLED_PROGRAM";
const char kRecordVariable[] = "ZARN_UPDATE_PROBE_RECORD";
// Which release the child installs: "good" (unset), "broken" or "hanging".
const char kChildReleaseVariable[] = "ZARN_END_TO_END_RELEASE";

// A missing or unreadable file gives the same empty array as an empty one. That lets a test poll
// for a file that another process has yet to write, but a caller that needs the content has to
// check for emptiness itself, as initTestCase() does.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Read from disk at the first call and kept until the process ends, so the reference stays valid
// for every test. A probe that cannot be read stays empty for the whole run.
const QByteArray& probeProgram()
{
    static const QByteArray program = readAll(QStringLiteral(ZARN_UPDATE_PROBE));
    return program;
}

// The release offered: version 1.1.0 of the probe, a real tar.xz.
const QByteArray& releaseArchive()
{
    // Packed once, so each call hands out the same bytes. offer() relies on this: its defaults
    // call releaseArchive() twice, once for the bytes served and once for the bytes signed, and
    // the two must agree.
    static const QByteArray bytes = ZarnTest::releaseArchiveBytes("1.1.0", probeProgram());
    return bytes;
}

// Version 1.1.0 that exits at once, or that hangs when its finisher starts it.
QByteArray failingReleaseArchive(const QByteArray& how)
{
    // The program is replaced by a script that ends with status 1, while the release is still
    // packed as an ordinary 1.1.0. Any value other than "broken" falls through to the hanging
    // release.
    if (how == "broken") return ZarnTest::releaseArchiveBytes("1.1.0", "#!/bin/sh\nexit 1\n");
    const QList<ZarnTest::ArchiveEntry> hanging = ZarnTest::releaseHangingForItsFinisher("1.1.0", probeProgram());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hanging.tar.xz"));
    // An archive that cannot be written comes back as empty bytes rather than as a test failure
    // here. The bytes are read before the return because the temporary folder is deleted with
    // `folder`.
    if (!ZarnTest::writeArchive(path, hanging, ZarnTest::ArchiveCompression::xz, 0)) return {};
    return readAll(path);
}

// The text is put together without XML escaping, so the version and the address must not contain
// characters such as & or <. The length and the signature are taken as given, which lets a caller
// describe another archive than the one it serves.
QByteArray feedOf(const QString& version, const QUrl& archive, qint64 length, const QByteArray& signature)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:zarn=\"https://zarn.tavelorn.invalid/xml/update/1\"><channel><title>Zarn</title>"
           "<item><zarn:version>" +
           version.toUtf8() + "</zarn:version><zarn:releaseNotes>Faster **wallpapers**.</zarn:releaseNotes><enclosure url=\"" +
           archive.toEncoded() + "\" type=\"application/x-xz\" length=\"" + QByteArray::number(length) +
           "\" zarn:ed25519Signature=\"" + signature.toBase64() + "\"/></item></channel></rss>";
}

// Content-Length is the size of the whole body whatever `kind` says, so a slowly sent archive
// still announces its total at the start.
MisbehavingPeer::Answer ok(const QByteArray& type, const QByteArray& body, MisbehavingPeer::Body kind = MisbehavingPeer::Body::fixed)
{
    return {.head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()),
            .body = body,
            .kind = kind};
}

// Looks at every top-level widget of the application, not only those of one UpdateRun, so a window
// left over from an earlier run is counted too. Qt promises no order for the list, and the callers
// use only its size or its single entry.
QList<Zarn::UpdateWindow*> shownUpdateWindows()
{
    QList<Zarn::UpdateWindow*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Zarn::UpdateWindow*>(widget); window && window->isVisible()) shown << window;
    return shown;
}

// isHidden() is true only for a label that was itself hidden, so the result does not depend on
// whether the window is on screen yet. The texts are joined by line breaks; a phrase searched for
// must therefore stand within one label.
QString labelTexts(const QWidget& window)
{
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (!label->isHidden()) texts << label->text();
    return texts.join(u'\n');
}

// Every update window shown, in order, with the foreground hold as it was
// then, and the values the download's bar went through.
class ShownWindows final : public QObject {
public:
    // A filter on the application sees the events of all widgets, so windows need not be known in
    // advance. It has to be in place before the service opens its first window; UpdateRun ensures
    // that by holding this object as a member and making the service later, in start().
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }

    QStringList names;
    QList<int> holdCounts;
    QList<int> downloadProgress;

protected:
    // Only watches: it returns false on every path, so each event goes on to its receiver. The
    // hold count is read as the Show event arrives, before the window handles it, so a hold taken
    // only after showing would be recorded as 0.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<Zarn::UpdateWindow*>(watched);
        if (event->type() != QEvent::Show || !window || !window->isWindow()) return false;
        names << window->objectName();
        holdCounts << Zarn::foregroundHoldCount;
        // Connected as the downloading window shows, so values set earlier are not recorded.
        // valueChanged comes only when the value differs from the last one, so the list has no
        // equal neighbours.
        if (auto* bar = window->findChild<QProgressBar*>(QStringLiteral("update.progress"));
            bar && window->objectName() == QStringLiteral("update.downloading"))
            connect(bar, &QProgressBar::valueChanged, this, [this](int value) { downloadProgress << value; });
        return false;
    }
};

// The program's update service over an updater of the test's configuration.
class UpdateRun {
public:
    UpdateRun()
    {
        base = peer.start();
        // Numbers the settings suites across all runs of this process: the first run uses
        // end-to-end-updates-1, the second end-to-end-updates-2. A version skipped or a check date
        // saved in one run thus cannot influence the next.
        static int suites = 0;
        store = Platform::UserDefaults::suite(QStringLiteral("end-to-end-updates-%1").arg(++suites));
        key = ZarnTest::makeKeyPair();
        if (!store || !downloads.isValid()) qFatal("no settings store or download folder");
    }
    // The bundle info that start() sets belongs to the whole process, so it is cleared here or it
    // would reach the next test. This body runs before the members are destroyed, while the
    // service still exists.
    ~UpdateRun() { Platform::Bundle::main().setInfoForTesting({}); }

    MisbehavingPeer peer;
    QUrl base;
    Platform::OpenSsl::Owned<EVP_PKEY> key;
    Platform::UserDefaults* store = nullptr;
    QTemporaryDir downloads;
    std::shared_ptr<ZarnTest::RecordingLinkOpener> opener = std::make_shared<ZarnTest::RecordingLinkOpener>();
    // Where an update goes; none: the test's build folder, which cannot
    // replace itself.
    QString installedProgram;
    // The bus of the desktop's notifications; none: the desktop has none.
    std::optional<QDBusConnection> notificationBus;
    // Not owned: the updater holds the timer and this points to the one made last. It is null
    // until the updater asks for a timer, and start() returns true only once it is set and active,
    // so tests may use it after that.
    ZarnTest::ManualWallClockTimer* timer = nullptr;
    // The updater's clock. It stands still unless a test moves it, which is why the tests can
    // compare the last check date with it for exact equality.
    QDateTime now = QDateTime::currentDateTime();
    int quits = 0;
    // Declared before `service` and so destroyed after it, which keeps the recorder alive for as
    // long as the service can show windows.
    ShownWindows shown;
    QList<bool> canCheckReports;
    // Last member, so the first to be destroyed. The configuration's functions capture this
    // UpdateRun and use its clock, timer and quit counter, which must all outlive the updater.
    std::unique_ptr<Zarn::AppUpdateService> service;

    // The feed offers `version`, whose archive is served as `archive`; the
    // enclosure's length and signature are those of `signedArchive`.
    void offer(const QString& version, const QByteArray& archive = releaseArchive(),
               MisbehavingPeer::Body kind = MisbehavingPeer::Body::fixed, const QByteArray& signedArchive = releaseArchive())
    {
        // Length and signature come from `signedArchive`, the bytes served from `archive`. With
        // the defaults both are the same release. Passing only a changed `archive` gives a bad
        // signature; passing one other archive as both gives a valid signature over different
        // content.
        const QByteArray signature = ZarnTest::sign(key.get(), signedArchive);
        peer.answer("/feed.xml", ok("application/rss+xml",
                                    feedOf(version, peer.url("/zarn.tar.xz"), signedArchive.size(), signature)));
        peer.answer("/zarn.tar.xz", ok("application/x-xz", archive, kind));
    }


    // Called from within start(), when the service makes its updater. `installedProgram` and
    // `notificationBus` are copied at that moment, so a test has to set them before start(); later
    // changes have no effect. The clock is different: it reads `now` at each call.
    Platform::StandardSoftwareUpdaterConfiguration configuration()
    {
        Platform::StandardSoftwareUpdaterConfiguration configuration;
        configuration.feedURL = peer.url("/feed.xml").toString();
        configuration.publicKey = ZarnTest::publicKeyText(key.get());
        configuration.runningVersion = kRunningVersion;
        configuration.runningDisplayVersion = kRunningVersion;
        configuration.settingsStore = store;
        configuration.downloadFolder = downloads.filePath(QStringLiteral("Updates"));
        // Queues the work for the next turn of the event loop instead of running it inside the
        // updater's call. It therefore runs while start() is already waiting for the timer and
        // processing events.
        configuration.afterStartUp = [](std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
        configuration.clock.now = [this] { return now; };
        configuration.clock.makeTimer = [this] {
            auto made = std::make_unique<ZarnTest::ManualWallClockTimer>();
            timer = made.get();
            return made;
        };
        // The path monitor reports an online network whatever the real machine's connection is, so
        // a check depends only on the loopback server.
        configuration.makePathMonitor = [] {
            return std::make_unique<Platform::NetworkPathMonitor>(
                std::make_unique<ZarnTest::SwitchableReachability>(true, QNetworkInformation::Reachability::Online));
        };
        const QString program = installedProgram;
        configuration.locateInstallation = [program] {
            return program.isEmpty() ? UpdateInstallation::current() : UpdateInstallation::containing(program);
        };
        if (notificationBus) {
            const QDBusConnection bus = *notificationBus;
            configuration.notificationBus = [bus] { return bus; };
        }
        configuration.linkOpener = opener;
        // Counts instead of quitting, so the test process survives and can check the state after
        // the request: 1 after Install and Relaunch, 0 where a session fails or is closed.
        configuration.quitApplication = [this] { ++quits; };
        return configuration;
    }

    // The service, configured as a build with both update settings is, and
    // started; the program has shown.
    bool start()
    {
        // Set before the service is made, because the service is handed this bundle. Address, key
        // and version repeat what configuration() gives the updater; the two have to stay the
        // same.
        Platform::Bundle::main().setInfoForTesting(
            {{QStringLiteral("ZarnUpdateFeedURL"), peer.url("/feed.xml").toString()},
             {QStringLiteral("ZarnUpdatePublicKey"), ZarnTest::publicKeyText(key.get())},
             {QStringLiteral("CFBundleShortVersionString"), kRunningVersion}});
        // The updater is made by this function so that it gets the delegate which the service
        // passes in. The window factory keeps its own share of the link opener, which `run.opener`
        // also points to, so a test can read what was handed over.
        service = std::make_unique<Zarn::AppUpdateService>(
            Platform::Bundle::main(), [this](Platform::UpdateUserDriverDelegate& delegate) {
                return std::make_shared<Platform::StandardSoftwareUpdater>(
                    configuration(), [links = opener] { return std::make_unique<Zarn::UpdateWindows>(links); }, delegate);
            });
        // Connected after construction, so the list starts empty and holds only changes from here
        // on. sessionEnded() compares the complete list and depends on that.
        QObject::connect(service.get(), &Zarn::AppUpdateService::canCheckForUpdatesChanged, service.get(),
                         [this] { canCheckReports << service->canCheckForUpdates(); });
        // The service must be available and ready for a check straight away; only the timer is
        // waited for. Once it is active, the next scheduled check has been set and
        // `timer->deadline` can be used.
        return service->isAvailable() && service->canCheckForUpdates() &&
               QTest::qWaitFor([&] { return timer && timer->isActive(); }, kPatienceMs);
    }

    // The update window `name` once it shows; null when it does not.
    Zarn::UpdateWindow* window(const QString& name)
    {
        Zarn::UpdateWindow* found = nullptr;
        (void)QTest::qWaitFor([&] {
            const QList<Zarn::UpdateWindow*> windows = shownUpdateWindows();
            // Exactly one update window may be showing. With the old window still open beside the
            // new one the wait goes on, so a window that fails to close is reported as a failure
            // too. The last poll decides `found`, so it is null after a timeout.
            found = windows.size() == 1 && windows.first()->objectName() == name ? windows.first() : nullptr;
            return found != nullptr;
        }, kPatienceMs);
        if (!found) qWarning("no window %s; shown: %s", qPrintable(name), qPrintable(shown.names.join(u',')));
        return found;
    }
    // Clicks `button` of the window `name` with the mouse.
    bool click(const QString& name, const QString& button)
    {
        Zarn::UpdateWindow* shownWindow = window(name);
        QPushButton* pushButton = shownWindow ? shownWindow->findChild<QPushButton*>(button) : nullptr;
        // Only the window is waited for, not the button. A hidden or disabled button fails at
        // once, since a mouse click on it would do nothing and the test would fail later at a less
        // telling place.
        if (!pushButton || !pushButton->isVisible() || !pushButton->isEnabled()) return false;
        QTest::mouseClick(pushButton, Qt::LeftButton);
        return true;
    }
    // "window/button" after "window/button".
    bool clickAll(const QStringList& clicks)
    {
        // "update.found/update.install" splits at the slash into the window update.found and the
        // button update.install. Each click first waits for its window, so a download may lie
        // between two steps. The first step that fails ends the sequence.
        for (const QString& step : clicks)
            if (!click(step.section(u'/', 0, 0), step.section(u'/', 1))) return false;
        return true;
    }

    // The session is over: no window, the hold given back, checks possible
    // again, and the flag went false for the session and back.
    bool sessionEnded(int sessions = 1)
    {
        // `sessions` counts all sessions since start(), not those since the last call. The number
        // of reports has to be part of the wait: the flag is also true before a session begins, so
        // on its own it could end the wait too early.
        const bool over = QTest::qWaitFor([&] { return canCheckReports.size() >= 2 * sessions && service->canCheckForUpdates(); },
                                          kPatienceMs);
        QList<bool> expected;
        for (int session = 0; session < sessions; ++session) expected << false << true;
        // Checked once, without polling: by the time the flag is true again, the window must be
        // gone and the hold released. For two sessions the reports have to be exactly false, true,
        // false, true; one report more fails as well.
        const bool ok = over && shownUpdateWindows().isEmpty() && Zarn::foregroundHoldCount == 0 &&
                        !service->userDriverDelegate().holdsForeground() && canCheckReports == expected;
        if (!ok)
            qWarning("session not over: windows %lld, holds %d, reports %s", qlonglong(shownUpdateWindows().size()),
                     Zarn::foregroundHoldCount,
                     qPrintable(QVariant::fromValue(canCheckReports).toStringList().join(u',')));
        return ok;
    }
    // The foreground was held while each window showed.
    bool heldWhileShown() const
    {
        // The test for an empty list is needed because all_of is true for no elements, and a run
        // that showed nothing would pass. Each count must be exactly 1, so a second hold taken on
        // top of the first is an error too.
        return !shown.holdCounts.isEmpty() && std::all_of(shown.holdCounts.begin(), shown.holdCounts.end(),
                                                          [](int count) { return count == 1; });
    }
    QStringList downloadedFiles() const
    {
        // A folder that was never created lists as empty, just like one that was cleaned up.
        // Subfolders are not listed.
        return QDir(downloads.filePath(QStringLiteral("Updates"))).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

}  // namespace

// Each test makes its own UpdateRun, with a fresh server, key, settings suite and download folder.
// Where there is an installation or a bus, it is declared before the run and so outlives the
// service that uses it.
class UpdateEndToEndTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;

private slots:
    // If the probe or the archive is missing, QtTest skips the remaining tests after this failure,
    // instead of letting each of them fail later with a misleading message.
    void initTestCase()
    {
        QVERIFY(!probeProgram().isEmpty());
        QVERIFY(!releaseArchive().isEmpty());
    }

    // The count is global to the process. A test that stopped in the middle of a session may leave
    // it raised, and the next test, which expects exactly 0 or 1, would fail for no reason of its
    // own.
    void init() { Zarn::foregroundHoldCount = 0; }

    void upToDate()
    {
        UpdateRun run;
        run.offer(kRunningVersion);
        QVERIFY(run.start());
        run.service->checkForUpdates();
        Zarn::UpdateWindow* window = run.window(QStringLiteral("update.upToDate"));
        QVERIFY(window);
        QVERIFY2(labelTexts(*window).contains(kRunningVersion), qPrintable(labelTexts(*window)));
        QVERIFY(run.click(QStringLiteral("update.upToDate"), QStringLiteral("update.ok")));
        QVERIFY(run.sessionEnded());
        QCOMPARE(run.shown.names, (QStringList{QStringLiteral("update.checking"), QStringLiteral("update.upToDate")}));
        QVERIFY(run.heldWhileShown());
        QCOMPARE(run.service->lastCheckDate(), run.now);
    }

    // Installing replaces the running process, so it runs in a child
    // (InstallAndRelaunchChild): the update finisher waits for that child to
    // end before it starts the new version.
    static void installInAChild(const ZarnTest::TemporaryInstallation& installation, const QByteArray& release = {})
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This variable is also what makes main() run the child's class instead of this one.
        environment.insert(QString::fromLatin1(kChildProgramVariable), installation.program());
        environment.insert(QString::fromLatin1(kRecordVariable), installation.path(QStringLiteral("record")));
        if (!release.isEmpty()) environment.insert(QString::fromLatin1(kChildReleaseVariable), QString::fromLatin1(release));
        child.setProcessEnvironment(environment);
        // The child's own test output appears in this run's output, where the reason for a failure
        // can be read; the checks below only see its exit code.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath());
        // Longer than kPatienceMs because the child goes through several waits, each of which may
        // take that long.
        QVERIFY(child.waitForFinished(120'000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // QTest::qExec returns the number of failed tests, so 0 means that all of the child's
        // checks held.
        QCOMPARE(child.exitCode(), 0);
    }

    // The child has ended when installInAChild() returns, but the finisher works on after it. What
    // the finisher and the new version do is therefore polled for rather than checked at once.
    void installAndRelaunch()
    {
        ZarnTest::TemporaryInstallation installation("1.0.0", probeProgram());
        QVERIFY(installation.isValid());
        const QString record = installation.path(QStringLiteral("record"));
        installInAChild(installation);
        // The new version started while the previous one was kept, then the
        // previous one went.
        ZARN_TRY_COMPARE_WITHIN(readAll(record), QByteArray("1.1.0 previous=1\n"), kPatienceMs);
        ZARN_TRY_VERIFY_WITHIN(!QFileInfo::exists(installation.root() + QStringLiteral(".previous")), kPatienceMs);
        QCOMPARE(readAll(installation.root() + QStringLiteral("/share/zarn/version")), QByteArray("1.1.0"));
    }

    // The new version does not start, or a logout ends the finisher before
    // it reported: the previous version is back and, at its next start,
    // tells it once; scheduled checks pass over that release, a check by
    // hand still offers it.
    void aFailedUpdateIsUndoneAndToldOnce_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::newRow("a broken new version") << QByteArray("broken");
        QTest::newRow("the finisher ended by SIGTERM") << QByteArray("hanging");
    }
    void aFailedUpdateIsUndoneAndToldOnce()
    {
        QFETCH(QByteArray, release);
        ZarnTest::TemporaryInstallation installation("1.0.0", probeProgram());
        QVERIFY(installation.isValid());
        const QString record = installation.path(QStringLiteral("record"));
        installInAChild(installation, release);
        // A failed QVERIFY inside installInAChild() returns only from that function. Without this
        // line the test would go on with an installation that was not updated.
        if (QTest::currentTestFailed()) return;
        if (release == "hanging") {
            // The signal must come while the new version hangs, so the test waits for this file
            // before it looks for the finisher.
            ZARN_TRY_VERIFY_WITHIN(QFileInfo::exists(record + QStringLiteral(".pid")), kPatienceMs);
            const pid_t finisher = ZarnTest::updateFinisherOf(installation.root());
            // Must come before kill(): a process id of 0 would send the signal to the test's own
            // process group, and -1 to every process it may signal.
            QVERIFY(finisher > 0);
            QCOMPARE(::kill(finisher, SIGTERM), 0);
            ZARN_TRY_VERIFY_WITHIN(ZarnTest::processHasEnded(finisher), kPatienceMs);
            // Still empty, so neither version has reported by now. The line expected further down
            // can then only come from the start below.
            QCOMPARE(readAll(record), QByteArray());
            // The next login starts the program.
            QProcess login;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kRecordVariable), record);
            login.setProcessEnvironment(environment);
            login.start(installation.program());
            QVERIFY(login.waitForFinished(kPatienceMs));
        }
        // The previous version runs again, and the new one has gone.
        ZARN_TRY_COMPARE_WITHIN(readAll(record), QByteArray("1.0.0 previous=0\n"), kPatienceMs);
        QCOMPARE(readAll(installation.root() + QStringLiteral("/share/zarn/version")), QByteArray("1.0.0"));
        QVERIFY(!QFileInfo::exists(installation.root() + QStringLiteral(".previous")));

        {
            // In a block of its own, so that this service is gone and the bundle info cleared
            // before `next` starts, as when the program is quit and opened again.
            UpdateRun run;
            run.installedProgram = installation.program();
            run.offer(QStringLiteral("1.1.0"));
            QVERIFY(run.start());
            Zarn::UpdateWindow* told = run.window(QStringLiteral("update.rolledBack"));
            QVERIFY(told);
            QVERIFY2(labelTexts(*told).contains(QStringLiteral("1.1.0")), qPrintable(labelTexts(*told)));
            QVERIFY(run.click(QStringLiteral("update.rolledBack"), QStringLiteral("update.ok")));
            QVERIFY(run.sessionEnded());
            QVERIFY(run.heldWhileShown());

            // The clock moves to the deadline before the timer fires, so that the updater, when it
            // asks for the time, finds the check due.
            run.now = run.timer->deadline;
            run.timer->fire();
            QVERIFY(run.sessionEnded(2));
            // The one request belongs to the scheduled check; telling of the undone update needed
            // none. The feed was read and still no window was added, so the release was passed
            // over rather than missed.
            QCOMPARE(run.peer.requestsFor("/feed.xml"), 1);
            QCOMPARE(run.shown.names, QStringList{QStringLiteral("update.rolledBack")});

            run.service->checkForUpdates();
            QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.later")));
            QVERIFY(run.sessionEnded(3));
        }
        // Told once: the next start shows nothing.
        UpdateRun next;
        // This run has a settings suite of its own, so whatever keeps the notice from showing
        // again cannot lie in the first run's suite.
        next.installedProgram = installation.program();
        next.offer(QStringLiteral("1.1.0"));
        QVERIFY(next.start());
        // That nothing shows cannot be polled for, so the test gives the start-up work a fixed
        // time in which a window could appear.
        QTest::qWait(300);
        QCOMPARE(next.shown.names, QStringList());
    }

    void skipThisVersionThenAScheduledCheckShowsNothing()
    {
        UpdateRun run;
        run.offer(QStringLiteral("1.1.0"));
        QVERIFY(run.start());
        run.service->checkForUpdates();
        QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.skip")));
        QVERIFY(run.sessionEnded());
        // Read through a new UpdateSettings over the same store, so this checks what was saved
        // there and not what the running service remembers.
        QCOMPARE(Platform::UpdateSettings(run.store).skippedVersion()->text(), QStringLiteral("1.1.0"));

        // A day later the scheduled check reads the feed and shows nothing.
        const QStringList shownBefore = run.shown.names;
        run.now = run.timer->deadline;
        run.timer->fire();
        QVERIFY(run.sessionEnded(2));
        QCOMPARE(run.peer.requestsFor("/feed.xml"), 2);
        QCOMPARE(run.shown.names, shownBefore);
        // The date moves on although nothing was shown: a check that ends in a skipped version
        // still counts as a check.
        QCOMPARE(run.service->lastCheckDate(), run.now);
    }

    // A desktop with a session bus but no notification server (many a
    // window manager's): the update a scheduled check finds shows in its
    // window, which takes no focus, rather than in a reminder nobody sees.
    void aScheduledUpdateWithoutANotificationServer()
    {
        // Declared before `run`, so the bus is still there when the service is destroyed.
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        UpdateRun run;
        run.notificationBus = bus.connection();
        run.offer(QStringLiteral("1.1.0"));
        QVERIFY(run.start());
        run.now = run.timer->deadline;
        run.timer->fire();
        Zarn::UpdateWindow* found = run.window(QStringLiteral("update.found"));
        QVERIFY(found);
        QVERIFY2(labelTexts(*found).contains(QStringLiteral("1.1.0")), qPrintable(labelTexts(*found)));
        QVERIFY(found->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(run.service->lastCheckDate(), run.now);
        QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.later")));
        // The flag makes two rounds here although the feed is fetched only once, as the last line
        // checks: showing the update takes no second request.
        QVERIFY(run.sessionEnded(2));
        QCOMPARE(run.shown.names, QStringList{QStringLiteral("update.found")});
        // Nothing was brought forward for it: no foreground hold.
        QCOMPARE(run.shown.holdCounts, QList<int>{0});
        QCOMPARE(run.peer.requestsFor("/feed.xml"), 1);
    }

    void remindMeLater()
    {
        UpdateRun run;
        run.offer(QStringLiteral("1.1.0"));
        QVERIFY(run.start());
        run.service->checkForUpdates();
        QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.later")));
        QVERIFY(run.sessionEnded());
        QVERIFY(!Platform::UpdateSettings(run.store).skippedVersion());
        // The offer is shown from the feed alone. The archive is not requested until the user
        // chooses to install.
        QCOMPARE(run.peer.requestsFor("/zarn.tar.xz"), 0);

        // Offered again by the next check.
        run.service->checkForUpdates();
        QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.later")));
        QVERIFY(run.sessionEnded(2));
        QCOMPARE(run.shown.names.count(QStringLiteral("update.found")), 2);
    }

    void anError_data()
    {
        QTest::addColumn<QString>("served");  // "unreachable", "tampered" or "relabelled"
        QTest::addColumn<QString>("heading");
        QTest::newRow("feed unreachable") << "unreachable" << QStringLiteral("The update server could not be reached.");
        QTest::newRow("a tampered archive") << "tampered" << QStringLiteral("improperly signed");
        QTest::newRow("an older release, signed, offered as newer")
            << "relabelled" << QStringLiteral("not the version offered");
    }
    void anError()
    {
        QFETCH(QString, served);
        QFETCH(QString, heading);
        ZarnTest::TemporaryInstallation installation("1.0.0", probeProgram());
        QVERIFY(installation.isValid());
        // Listed before the run and compared at the end, so a file added, removed or left behind
        // in the installation fails the test.
        const QStringList installed = installation.tree();
        UpdateRun run;
        run.installedProgram = installation.program();
        // Without a readable feed there is nothing to offer, so the failure window follows
        // directly and no install button is clicked.
        const bool offered = served != QStringLiteral("unreachable");
        if (served == QStringLiteral("tampered")) {
            // Only the middle of the served archive is altered. The feed still carries the length
            // and signature of the untouched release, so the offer appears as usual and the error
            // comes only after the download.
            run.offer(QStringLiteral("1.1.0"), ZarnTest::flipped(releaseArchive(), releaseArchive().size() / 2));
        } else if (served == QStringLiteral("relabelled")) {
            const QByteArray older = ZarnTest::releaseArchiveBytes("0.9.0", probeProgram());
            // Length and signature both fit the served bytes. Only the version inside the archive,
            // 0.9.0, contradicts the 9.9.9 of the feed.
            run.offer(QStringLiteral("9.9.9"), older, MisbehavingPeer::Body::fixed, older);
        } else {
            // The server accepts the connection and answers 503 with no body; the user is told the
            // same as if it could not be reached.
            run.peer.answer("/feed.xml", {.head = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0"});
        }
        QVERIFY(run.start());
        run.service->checkForUpdates();
        if (offered) QVERIFY(run.click(QStringLiteral("update.found"), QStringLiteral("update.install")));
        Zarn::UpdateWindow* failure = run.window(QStringLiteral("update.failure"));
        QVERIFY(failure);
        QVERIFY2(labelTexts(*failure).contains(heading), qPrintable(labelTexts(*failure)));
        QVERIFY(run.click(QStringLiteral("update.failure"), QStringLiteral("update.ok")));
        QVERIFY(run.sessionEnded());
        QVERIFY(run.heldWhileShown());
        QCOMPARE(run.quits, 0);
        QCOMPARE(run.downloadedFiles(), QStringList());
        QCOMPARE(installation.tree(), installed);
    }

    // Each window closed by its title bar ends the session, with nothing
    // installed and nothing left.
    void closingEachWindow_data()
    {
        QTest::addColumn<QString>("feed");     // "newer", "equal", "endless" or "unreachable"
        QTest::addColumn<bool>("installable");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("closed");
        const QStringList install{QStringLiteral("update.found/update.install")};
        QTest::newRow("checking") << "endless" << true << QStringList() << "update.checking";
        QTest::newRow("up to date") << "equal" << true << QStringList() << "update.upToDate";
        QTest::newRow("a new version") << "newer" << true << QStringList() << "update.found";
        QTest::newRow("downloading") << "newer, endless archive" << true << install << "update.downloading";
        QTest::newRow("ready") << "newer" << true << install << "update.ready";
        QTest::newRow("cannot install here") << "newer" << false << install << "update.cannotInstallHere";
        QTest::newRow("an error") << "unreachable" << true << QStringList() << "update.failure";
    }
    void closingEachWindow()
    {
        QFETCH(QString, feed);
        QFETCH(bool, installable);
        QFETCH(QStringList, clicks);
        QFETCH(QString, closed);
        ZarnTest::TemporaryInstallation installation("1.0.0", probeProgram());
        QVERIFY(installation.isValid());
        const QStringList installed = installation.tree();
        UpdateRun run;
        // Left empty, the updater looks at the test's own build folder, which leads to the window
        // update.cannotInstallHere after the click on install.
        if (installable) run.installedProgram = installation.program();
        // Compared as a whole, so only the plain "endless" makes the feed itself trickle. "newer,
        // endless archive" goes on to the last branch and offers 1.1.0 as usual.
        if (feed == QStringLiteral("endless")) run.peer.answer("/feed.xml", MisbehavingPeer::trickling("application/rss+xml"));
        else if (feed == QStringLiteral("unreachable"))
            run.peer.answer("/feed.xml", {.head = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0"});
        else run.offer(feed == QStringLiteral("equal") ? kRunningVersion : QStringLiteral("1.1.0"));
        // Must follow offer(), which sets an ordinary answer for the same path. The trickling one
        // takes its place, so the download does not finish and its window stays open until the
        // test closes it.
        if (feed.endsWith(QStringLiteral("endless archive")))
            run.peer.answer("/zarn.tar.xz", MisbehavingPeer::trickling("application/x-xz"));
        QVERIFY(run.start());
        run.service->checkForUpdates();
        QVERIFY(run.clickAll(clicks));
        Zarn::UpdateWindow* window = run.window(closed);
        QVERIFY(window);
        // close() returns whether the window accepted the close event, the same event its title
        // bar would send.
        QVERIFY(window->close());
        QVERIFY(run.sessionEnded());
        QVERIFY(run.heldWhileShown());
        QCOMPARE(run.quits, 0);
        QCOMPARE(run.opener->handedOver, QList<QUrl>());
        QCOMPARE(run.downloadedFiles(), QStringList());
        QCOMPARE(installation.tree(), installed);
    }
};

// What installAndRelaunch() runs in its child process.
class InstallAndRelaunchChild : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;

private slots:
    void init() { Zarn::foregroundHoldCount = 0; }

    // New version → Install Update → the download's progress → ready →
    // Install and Relaunch: the installation is switched and the program
    // quits.
    void installAndRelaunchInTheChild()
    {
        const QString program = qEnvironmentVariable(kChildProgramVariable);
        // The program lies one folder below the root of the installation, so the root is the
        // parent of its folder. The path keeps its "/.." at the end, which is enough for opening
        // files below it.
        const QString root = QFileInfo(program).absolutePath() + QStringLiteral("/..");
        UpdateRun run;
        run.installedProgram = program;
        // Together with Body::slowly this stretches the download, so the progress bar passes
        // through the several values that are checked below.
        run.peer.trickleIntervalMs = 50;
        const QByteArray release = qgetenv(kChildReleaseVariable);
        if (release.isEmpty()) run.offer(QStringLiteral("1.1.0"), releaseArchive(), MisbehavingPeer::Body::slowly);
        else {
            // The failing archive is both served and signed, so the updater accepts and installs
            // it. It fails only when the new version is started, which is what the parent test is
            // about.
            const QByteArray failing = failingReleaseArchive(release);
            run.offer(QStringLiteral("1.1.0"), failing, MisbehavingPeer::Body::slowly, failing);
        }
        QVERIFY(run.start());
        run.service->checkForUpdates();
        Zarn::UpdateWindow* found = run.window(QStringLiteral("update.found"));
        QVERIFY(found);
        QVERIFY2(labelTexts(*found).contains(QStringLiteral("1.1.0")), qPrintable(labelTexts(*found)));
        // The second click waits for update.ready, and so for the whole download, within the limit
        // of a single wait.
        QVERIFY(run.clickAll({QStringLiteral("update.found/update.install"),
                              QStringLiteral("update.ready/update.installAndRelaunch")}));
        QVERIFY(run.sessionEnded());
        QCOMPARE(run.quits, 1);
        QCOMPARE(run.shown.names, (QStringList{QStringLiteral("update.checking"), QStringLiteral("update.found"),
                                               QStringLiteral("update.downloading"), QStringLiteral("update.ready")}));
        QVERIFY(run.heldWhileShown());
        // The bar went up in steps to the whole archive.
        QVERIFY2(run.shown.downloadProgress.size() >= 3, qPrintable(QString::number(run.shown.downloadProgress.size())));
        QVERIFY(std::is_sorted(run.shown.downloadProgress.begin(), run.shown.downloadProgress.end()));
        // The size check above also protects this line, as last() must not be called on an empty
        // list.
        QCOMPARE(run.shown.downloadProgress.last(), 1000);
        // Switched, the previous version kept until the new one reports.
        QCOMPARE(readAll(root + QStringLiteral("/share/zarn/version")), QByteArray("1.1.0"));
        // The suffix belongs to the name of the root folder, so the "/.." has to be resolved
        // first. For a root /x and a program in /x/bin, the plain path would give
        // /x/bin/...previous instead of /x.previous.
        QCOMPARE(readAll(QDir::cleanPath(root) + QStringLiteral(".previous/share/zarn/version")), QByteArray("1.0.0"));
        QCOMPARE(run.downloadedFiles(), QStringList());
    }
};

// Written out instead of using a test macro because one executable holds two test classes. A child
// started with kChildProgramVariable set runs only InstallAndRelaunchChild; if it ran the full
// set, each child would start further children. The application object comes first, since the
// tests use widgets and ShownWindows installs itself on it.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // QTEST_MAIN sets this too: fonts are laid out for 96 dpi whatever the screen reports.
    application.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet(kChildProgramVariable)) {
        ZarnTest::Guarded<InstallAndRelaunchChild> child;
        return QTest::qExec(&child, argc, argv);
    }
    ZarnTest::Guarded<UpdateEndToEndTest> test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UpdateEndToEnd.moc"
