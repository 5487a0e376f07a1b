/*
 * Runs update sessions one at a time and decides what may open the next. Starting checks the
 * configuration and fills the services that the sessions share; once the start-up hold is over,
 * the schedule, the reminder and the tidying of the installation begin. A due check, the user's
 * request, a reminder and the record of a failed update all lead to beginSession, after a test
 * that no session runs. When a session ends, the schedule plans anew and a failure not yet told
 * gets its turn.
 */
#include "StandardSoftwareUpdater.h"

#include "Platform/AppPaths.h"
#include "Platform/Bundle.h"
#include "Platform/Error.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/StartUpWork.h"
#include "Platform/SystemWallClockTimer.h"
#include "Platform/Updates/UpdateReminderNotification.h"
#include "Platform/Updates/UpdateTransfer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>

namespace Platform {

namespace {

void logUpdater(LogFlag flag, const QString& function, const QString& message)
{
    logPlatformRecord(flag, QStringLiteral("StandardSoftwareUpdater"), function, message);
}

QString infoText(const Bundle& bundle, const char* key) { return bundle.infoValue(QString::fromLatin1(key)).toString(); }

// Once the start-up hold is finished (the tray icon shows), back on the main thread.
void runOnMainThreadAfterStartUp(std::function<void()> work)
{
    runAfterStartUp([work = std::move(work)] {
        // Without an application object there is no event loop to queue to, and the work is
        // dropped.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, work, Qt::QueuedConnection);
    });
}

// Clears what earlier updates left beside the installation and takes the
// record of one that was gone back from.
std::optional<FailedUpdateRecord> tidyInstallation(const UpdateInstallationLookup& locateInstallation)
{
    // Runs on a worker thread, so it touches only the lookup it is given and not the updater.
    // Without a lookup, or when the answer is not an installation, nothing is tidied and no record
    // is taken.
    if (!locateInstallation) return std::nullopt;
    const auto located = locateInstallation();
    const auto* installation = std::get_if<UpdateInstallation>(&located);
    if (!installation) return std::nullopt;
    installation->removeLeftovers();
    return FailedUpdateRecord::take(installation->root());
}

}  // namespace

StandardSoftwareUpdaterConfiguration StandardSoftwareUpdaterConfiguration::fromBundle(const Bundle& bundle)
{
    StandardSoftwareUpdaterConfiguration configuration;
    configuration.feedURL = infoText(bundle, "ZarnUpdateFeedURL");
    configuration.publicKey = infoText(bundle, "ZarnUpdatePublicKey");
    configuration.runningVersion = infoText(bundle, "CFBundleShortVersionString");
    // The bundle key gives one text, used both for comparing and for showing.
    configuration.runningDisplayVersion = configuration.runningVersion;
    configuration.downloadFolder = AppPaths::cachesFolder() + QStringLiteral("/Updates");
    configuration.afterStartUp = runOnMainThreadAfterStartUp;
    configuration.clock = UpdateSchedule::Clock{.now = [] { return QDateTime::currentDateTime(); },
                                                .makeTimer = systemWallClockTimerFactory()};
    // Only a recipe, like the bus below: neither the monitor nor the connection is made until
    // beginAfterStartUp calls for it.
    configuration.makePathMonitor = [] { return std::make_unique<NetworkPathMonitor>(); };
    configuration.notificationBus = [] { return QDBusConnection::sessionBus(); };
    configuration.locateInstallation = [] { return UpdateInstallation::current(); };
    configuration.linkOpener = LinkOpener::system();
    configuration.quitApplication = [] { QCoreApplication::quit(); };
    return configuration;
}

// settings_ is built from the configuration_ member, not from the parameter, which has been moved
// from by then; configuration_ must therefore be declared before settings_.
StandardSoftwareUpdater::StandardSoftwareUpdater(StandardSoftwareUpdaterConfiguration configuration,
                                                 UpdateUserDriverFactory makeUserDriver,
                                                 UpdateUserDriverDelegate& delegate, QObject* parent)
    : configuration_(std::move(configuration)),
      makeUserDriver_(std::move(makeUserDriver)),
      delegate_(delegate),
      settings_(configuration_.settingsStore)
{
    setParent(parent);
    // A session under way when the program quits ends then, so its windows
    // close and the delegate hears its end.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // With this as the context object the connection ends with the updater, so the lambda
        // never runs on one that is gone.
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (session_) session_->end(QStringLiteral("the program is quitting"));
        });
    }
}

StandardSoftwareUpdater::~StandardSoftwareUpdater()
{
    // It works with the configuration's installation lookup.
    tidying_.waitForFinished();
    if (!session_) return;
    // Disconnected first, so that end() cannot call sessionEnded on an updater being destroyed.
    // The session is a child of this object, but leaving it to QObject's destructor would delete
    // it after settings_ and network_, to which its services point.
    disconnect(session_, nullptr, this, nullptr);
    session_->end(QStringLiteral("the updater went"));
    delete session_;
}

void StandardSoftwareUpdater::start()
{
    // started_ is set only after the checks below have passed, so a start that threw can be tried
    // again, and a second call after a good one does nothing.
    if (started_) return;
    if (!makeUserDriver_) throw SimpleError(QStringLiteral("The updater has no windows to show its sessions in."));
    const QUrl feedURL(configuration_.feedURL, QUrl::StrictMode);
    if (!isAllowedUpdateURL(feedURL))
        throw SimpleError(QStringLiteral("The update feed address \"%1\" is not https (or http to a loopback host).")
                              .arg(configuration_.feedURL));
    services_.key = UpdatePublicKey::fromBase64(configuration_.publicKey);
    services_.runningVersion = UpdateVersion::parse(configuration_.runningVersion);
    if (!services_.runningVersion)
        throw SimpleError(QStringLiteral("The running version \"%1\" is not a version the updater compares.")
                              .arg(configuration_.runningVersion));
    services_.feedURL = feedURL;
    services_.runningDisplayVersion = configuration_.runningDisplayVersion;
    services_.downloadFolder = configuration_.downloadFolder;
    services_.settings = &settings_;
    services_.locateInstallation = configuration_.locateInstallation;
    services_.linkOpener = configuration_.linkOpener;
    services_.quitApplication = configuration_.quitApplication;
    services_.now = configuration_.clock.now;
    started_ = true;
    logUpdater(LogFlag::info, QStringLiteral("start"),
               QStringLiteral("The updater started for %1 with the feed %2")
                   .arg(configuration_.runningVersion, feedURL.toDisplayString()));
    // The work can run long after start() returned. The QPointer is null if the updater was
    // deleted meanwhile, and then nothing begins.
    configuration_.afterStartUp([self = QPointer<StandardSoftwareUpdater>(this)] {
        if (self) self->beginAfterStartUp();
    });
}

void StandardSoftwareUpdater::beginAfterStartUp()
{
    // A second run would replace a schedule that is already at work.
    if (schedule_) return;
    // The schedule gets a bare pointer to the monitor, null when none is configured, so the
    // monitor has to outlive it.
    if (configuration_.makePathMonitor) pathMonitor_ = configuration_.makePathMonitor();
    schedule_ = std::make_unique<UpdateSchedule>(settings_, configuration_.clock, pathMonitor_.get(),
                                                 configuration_.firstCheckDelay);
    connect(schedule_.get(), &UpdateSchedule::checkDue, this, &StandardSoftwareUpdater::scheduledCheckDue);
    if (configuration_.notificationBus && delegate_.supportsGentleScheduledUpdateReminders()) {
        reminder_ = std::make_unique<UpdateReminderNotification>(configuration_.notificationBus());
        connect(reminder_.get(), &UpdateReminderNotification::activated, this,
                &StandardSoftwareUpdater::reminderActivated);
        connect(reminder_.get(), &UpdateReminderNotification::unavailable, this,
                &StandardSoftwareUpdater::reminderUnavailable);
        // Set only together with reminder_, which the reminderDue handler in beginSession uses
        // without a null test.
        services_.postsReminders = true;
    }
    // Begun after checkDue is connected, so that a check due at once is heard.
    schedule_->begin();
    // Off the main thread: it may remove a large tree.
    connect(&tidying_, &QFutureWatcher<std::optional<FailedUpdateRecord>>::finished, this, [this] {
        if (const std::optional<FailedUpdateRecord> record = tidying_.result()) failedUpdateFound(*record);
    });
    // Qt keeps the program's path the worker's lookup asks for once it is
    // known; learnt here, the worker only reads it.
    QCoreApplication::applicationFilePath();
    // The finished signal is connected before the future is set; the other way round, a quick
    // worker could finish unheard.
    tidying_.setFuture(QtConcurrent::run(tidyInstallation, configuration_.locateInstallation));
}

void StandardSoftwareUpdater::failedUpdateFound(const FailedUpdateRecord& record)
{
    // Scheduled checks pass over it until a newer one comes; a check by hand
    // still offers it.
    const std::optional<UpdateVersion> failed = UpdateVersion::parse(record.version);
    const std::optional<UpdateVersion> skipped = settings_.skippedVersion();
    // The skip only moves up: a failed 1.3 replaces no skip or a skipped 1.2, while a skipped 1.4
    // stays. A version that does not parse is not skipped, but its failure is still told.
    if (failed && (!skipped || *skipped < *failed)) settings_.setSkippedVersion(*failed);
    untoldFailure_ = record;
    tellUntoldFailure();
}

void StandardSoftwareUpdater::tellUntoldFailure()
{
    // While a session runs the record stays in untoldFailure_, and sessionEnded calls here again.
    if (!untoldFailure_ || session_) return;
    const FailedUpdateRecord record = *untoldFailure_;
    // Cleared before the session begins, because its end leads back here through sessionEnded and
    // would tell the same failure again.
    untoldFailure_.reset();
    beginSession(UpdateCheckKind::scheduled)->tellFailedUpdate(record);
}

bool StandardSoftwareUpdater::canCheckForUpdates() const { return started_ && !session_; }

QDateTime StandardSoftwareUpdater::lastUpdateCheckDate() const { return settings_.lastCheckDate(); }

SoftwareUpdater::CheckStart StandardSoftwareUpdater::checkForUpdates()
{
    // The same condition as canCheckForUpdates, tested again because the state may have changed
    // since the caller asked.
    if (!started_ || session_) {
        logUpdater(LogFlag::info, QStringLiteral("checkForUpdates"),
                   started_ ? QStringLiteral("A check was asked for while an update session runs")
                            : QStringLiteral("A check was asked for before the updater started"));
        return CheckStart::refused;
    }
    // The user's check finds the newest itself.
    pendingReminder_.reset();
    if (reminder_) reminder_->withdraw();
    beginSession(UpdateCheckKind::userInitiated)->check();
    return CheckStart::sessionStarted;
}

void StandardSoftwareUpdater::scheduledCheckDue()
{
    // Leaves before noteAttempt, so the check that waits does not count as tried; sessionEnded
    // then has the schedule replan.
    if (session_) {
        logUpdater(LogFlag::info, QStringLiteral("scheduledCheckDue"),
                   QStringLiteral("A scheduled update check is due while a session runs: it waits"));
        return;
    }
    // Noted before the session begins, so that a check that fails counts as an attempt as well.
    schedule_->noteAttempt();
    beginSession(UpdateCheckKind::scheduled)->check();
}

void StandardSoftwareUpdater::reminderActivated()
{
    offerReminded(QStringLiteral("reminderActivated"), QStringLiteral("The reminder of update %1 was chosen"),
                  UpdateOfferFocus::taken);
}

// A found update is never lost for want of a notification server: its
// window shows instead, without taking the focus from what the user does.
void StandardSoftwareUpdater::reminderUnavailable()
{
    offerReminded(QStringLiteral("reminderUnavailable"),
                  QStringLiteral("No reminder of update %1 can be shown: its window shows instead"),
                  UpdateOfferFocus::leftWhereItIs);
}

void StandardSoftwareUpdater::offerReminded(const QString& function, const QString& logLine, UpdateOfferFocus focus)
{
    // Nothing is pending once the user's own check has cleared the item or an earlier call has
    // used it. While a session runs the item is kept.
    if (!pendingReminder_ || session_) return;
    // Copied, since the reset on the next line destroys the stored item.
    const UpdateItem item = *pendingReminder_;
    pendingReminder_.reset();
    logUpdater(LogFlag::info, function, logLine.arg(item.displayVersion));
    beginSession(UpdateCheckKind::scheduled)->offer(item, focus);
}

// The callers must have seen that session_ is null: a running session's pointer would be
// overwritten here. The signals are connected before the session is returned, so whatever the
// caller then starts on it is heard.
UpdateSession* StandardSoftwareUpdater::beginSession(UpdateCheckKind kind)
{
    // Made for the first session and kept for the later ones.
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    services_.network = network_.get();
    session_ = new UpdateSession(services_, delegate_, makeUserDriver_, kind, this);
    connect(session_, &UpdateSession::checkCompleted, this, [this](const QDateTime& date) {
        // While the session is set the first value is false; the signal goes out for the sake of
        // the new date.
        emit canCheckForUpdatesChanged(canCheckForUpdates(), date);
    });
    connect(session_, &UpdateSession::reminderDue, this, [this](const UpdateItem& item) {
        // Stored before the post, because both answers to a reminder, chosen or unavailable, look
        // for the item here.
        pendingReminder_ = item;
        reminder_->post(item.displayVersion);
    });
    connect(session_, &UpdateSession::ended, this, &StandardSoftwareUpdater::sessionEnded);
    reportState();
    return session_;
}

void StandardSoftwareUpdater::sessionEnded()
{
    // Deleted later and not at once, as the session is still inside the emission of its own ended
    // signal.
    session_->deleteLater();
    // Cleared before the state is reported, or canCheckForUpdates would still answer false.
    session_ = nullptr;
    reportState();
    // There is no schedule yet when the user's check ran before the start-up hold was over.
    if (schedule_) schedule_->replan();
    // Comes last because it may begin a new session, which sets session_ and reports the state
    // again.
    tellUntoldFailure();
}

void StandardSoftwareUpdater::reportState() { emit canCheckForUpdatesChanged(canCheckForUpdates(), lastUpdateCheckDate()); }

SoftwareUpdaterFactory standardSoftwareUpdaterFactory(UpdateUserDriverFactory makeUserDriver)
{
    return [makeUserDriver = std::move(makeUserDriver)](UpdateUserDriverDelegate& delegate) {
        // The driver factory is copied into each updater, so the returned function can be called
        // more than once; the bundle is read anew at each call.
        return std::make_shared<StandardSoftwareUpdater>(
            StandardSoftwareUpdaterConfiguration::fromBundle(Bundle::main()), makeUserDriver, delegate);
    };
}

}  // namespace Platform

#include "moc_StandardSoftwareUpdater.cpp"
