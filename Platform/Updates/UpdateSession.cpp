/*
 * Carries one update session from the feed check to the relaunch, as a chain of asynchronous steps
 * on the session's own object. Each step hands its result to the next: feed, offer, installation
 * check, download, verification, staging, switch. Windows are reached through driver(), and their
 * answers come back through reply(), which lets an answer through only while its step is the
 * current one. Failures go to fail(), and the ways out lead to end(), which runs once, cancels the
 * work under way and removes what was left on disk. Results that arrive after that find ended_ set
 * and start no further step.
 */
#include "UpdateSession.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/Updates/UpdateSettings.h"
#include "Platform/Updates/UpdateTransfer.h"
#include "Platform/WorkerTask.h"

#include <QFile>

namespace Platform {

namespace {

void logSession(LogFlag flag, const QString& function, const QString& message)
{
    logPlatformRecord(flag, QStringLiteral("UpdateSession"), function, message);
}

QString kindText(UpdateCheckKind kind)
{
    return kind == UpdateCheckKind::userInitiated ? QStringLiteral("user-initiated") : QStringLiteral("scheduled");
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// and the work on the other thread holds its own copies.
QCoro::Task<VerifiedArchive> verifyOnWorker(QString path, UpdateEnclosure enclosure, UpdatePublicKey key)
{
    auto work = [path, enclosure, key] {
        // The check starts as unreadable, so a file that cannot be opened reports that without a
        // further test.
        VerifiedArchive verified{.check = UpdateFileCheck::unreadable, .archive = MappedUpdateArchive::open(path)};
        if (verified.archive) verified.check = verifyUpdateArchive(*verified.archive, enclosure, key);
        // The archive is passed on only together with a verified check; verified() relies on this
        // when it dereferences it.
        if (verified.check != UpdateFileCheck::verified) verified.archive.reset();
        return verified;
    };
    const VerifiedArchive verified = co_await runOnWorker(std::move(work));
    co_return verified;
}

// Holds either the staged update or a failure. The failure starts as installFailed, so a path that
// sets only the reason still has a kind.
struct StagingResult {
    std::optional<StagedUpdate> staged;
    UpdateFailure failure{UpdateFailureKind::installFailed, {}};
};

// Failures without a case of their own, now or added later, are shown as a general installation
// failure.
UpdateFailureKind failureKindOf(UpdateInstallFailure failure)
{
    switch (failure) {
    case UpdateInstallFailure::noSpace: return UpdateFailureKind::notEnoughSpace;
    case UpdateInstallFailure::wrongVersion: return UpdateFailureKind::wrongVersion;
    default: return UpdateFailureKind::installFailed;
    }
}

// For a refused file only: the default turns every remaining value, verified included, into
// badSignature.
UpdateFailureKind failureKindOf(UpdateFileCheck check)
{
    switch (check) {
    case UpdateFileCheck::wrongLength: return UpdateFailureKind::wrongLength;
    case UpdateFileCheck::unreadable: return UpdateFailureKind::downloadFailed;
    default: return UpdateFailureKind::badSignature;
    }
}

// The bytes that were verified are the bytes unpacked: the mapping is kept
// from the check to the end of the unpacking.
QCoro::Task<StagingResult> stageOnWorker(UpdateInstallation installation, MappedUpdateArchive archive,
                                         UpdateVersion version, UpdateVersion runningVersion,
                                         std::shared_ptr<std::atomic<bool>> cancelled)
{
    StagingResult result;
    // The cancel flag is captured as a shared pointer, so the worker can go on reading it after
    // the session is gone.
    auto work = [installation, archive, version, runningVersion, cancelled] {
        return installation.stage(archive.bytes(), version, runningVersion, [cancelled] { return cancelled->load(); });
    };
    try {
        StagedUpdate staged = co_await runOnWorker(std::move(work));
        result.staged.emplace(std::move(staged));
    } catch (const UpdateInstallError& error) {
        // An installation error brings its own kind; another Error gives only a reason and keeps
        // installFailed.
        result.failure.kind = failureKindOf(error.kind());
        result.failure.reason = error.detail();
    } catch (const Error& error) {
        result.failure.reason = error.describe();
    }
    // The session went while the archive was unpacked: nothing of it is kept.
    if (result.staged && cancelled->load()) {
        // The test before this catches a cancellation that came too late for the unpacking to
        // notice. Without it the folder would be handed on as a success.
        result.staged->discard();
        result.staged.reset();
        result.failure.reason = QStringLiteral("the session ended");
    }
    co_return result;
}

// The switch flushes the disk and may remove an earlier version's tree. No
// failure, or what failed it.
QCoro::Task<std::optional<UpdateFailure>> switchOnWorker(StagedUpdate staged)
{
    auto work = [staged]() mutable -> std::optional<UpdateFailure> {
        // The error is turned into a value on the worker, so install() gets one optional to test.
        try {
            staged.switchAndRelaunch();
        } catch (const UpdateInstallError& error) {
            return UpdateFailure{failureKindOf(error.kind()), error.detail()};
        }
        return std::nullopt;
    };
    const std::optional<UpdateFailure> failure = co_await runOnWorker(std::move(work));
    co_return failure;
}

}  // namespace

UpdateSession::UpdateSession(const UpdateSessionServices& services, UpdateUserDriverDelegate& delegate,
                             UpdateUserDriverFactory makeDriver, UpdateCheckKind kind, QObject* parent)
    : QObject(parent), services_(services), delegate_(delegate), makeDriver_(std::move(makeDriver)), kind_(kind)
{
}

// A session destroyed midway still cancels its work and drops its files; after an earlier end()
// this does nothing.
UpdateSession::~UpdateSession() { end(QStringLiteral("the updater went")); }

// Wraps a window's answer so that it counts at most once, and only until another step begins. If
// step_ is 4, the wrapper gets 5; the first call matches and moves step_ to 6, so a second call
// with 5 is ignored. Asking for a newer reply outdates the older one in the same way. The argument
// types are named by the caller, since type_identity_t keeps them from being deduced from a
// lambda.
template <typename... Args>
std::function<void(Args...)> UpdateSession::reply(std::type_identity_t<std::function<void(Args...)>> then)
{
    const quint64 step = ++step_;
    return [self = QPointer<UpdateSession>(this), step, then = std::move(then)](Args... args) {
        // The QPointer is tested first, because a window can answer after the session has been
        // deleted.
        if (!self || self->ended_ || self->step_ != step) return;
        ++self->step_;  // answered: a second call finds another step
        then(std::forward<Args>(args)...);
    };
}

UpdateUserDriver& UpdateSession::driver()
{
    // Made on first use, so a scheduled check that finds nothing never makes a driver.
    if (!driver_) driver_ = makeDriver_();
    return *driver_;
}

void UpdateSession::check()
{
    logSession(LogFlag::info, QStringLiteral("check"),
               QStringLiteral("Checking for updates (%1) at %2").arg(kindText(kind_), services_.feedURL.toDisplayString()));
    // A scheduled check shows nothing while it runs; one the user asked for shows a window whose
    // Cancel ends the session.
    if (kind_ == UpdateCheckKind::userInitiated)
        driver().showChecking(reply<>([this] { end(QStringLiteral("the check was cancelled")); }));
    QCoro::connect(fetchUpdateFeed(services_.network, services_.feedURL, cancellation_), this,
                   [this](const FetchedUpdateFeed& fetched) { feedFetched(fetched); });
}

void UpdateSession::feedFetched(const FetchedUpdateFeed& fetched)
{
    // end() cancels the fetch, but its result can still arrive afterwards.
    if (ended_) return;
    // Cancellation and failure must both be ruled out before the feed is dereferenced below.
    if (fetched.cancelled) return end(QStringLiteral("the check was cancelled"));
    if (fetched.failure) return fail(*fetched.failure);
    for (const SkippedUpdateItem& skipped : fetched.feed->skipped)
        logSession(LogFlag::warning, QStringLiteral("feedFetched"),
                   QStringLiteral("The feed's item %1 is not offered: %2").arg(skipped.position).arg(skipped.reason));
    // A feed whose every item was refused tells nothing of what is newest:
    // the check did not happen.
    if (fetched.feed->items.isEmpty() && !fetched.feed->skipped.isEmpty())
        return fail(UpdateFailure{UpdateFailureKind::noUsableUpdate,
                                  QStringLiteral("every item of the feed was refused: ") +
                                      fetched.feed->skipped.first().reason});
    // The date is stored only for a feed that could be used, so a failed check does not push the
    // next one a whole interval away. A feed with no items at all, refused or not, counts as a
    // completed check.
    const QDateTime checked = services_.now();
    services_.settings->setLastCheckDate(checked);
    emit checkCompleted(checked);
    const std::optional<UpdateVersion> skipped = services_.settings->skippedVersion();
    const std::optional<UpdateItem> chosen = chooseUpdate(fetched.feed->items, *services_.runningVersion, skipped, kind_);
    if (!chosen) {
        // The skipped version is named in the log only for a scheduled check.
        const bool skipCounts = skipped && kind_ == UpdateCheckKind::scheduled;
        logSession(LogFlag::info, QStringLiteral("feedFetched"),
                   QStringLiteral("No update to offer: %1 runs%2")
                       .arg(services_.runningVersion->text(),
                            skipCounts ? QStringLiteral(", %1 was skipped").arg(skipped->text()) : QString()));
        // Only a user who asked is told that nothing is newer, and that session lasts until the
        // window is acknowledged.
        if (kind_ == UpdateCheckKind::scheduled) return end(QStringLiteral("nothing to offer"));
        driver().showUpToDate(services_.runningDisplayVersion,
                              reply<>([this] { end(QStringLiteral("up to date, acknowledged")); }));
        return;
    }
    logSession(LogFlag::info, QStringLiteral("feedFetched"),
               QStringLiteral("Update %1 (%2) found").arg(chosen->displayVersion, chosen->version.text()));
    if (kind_ == UpdateCheckKind::scheduled && services_.postsReminders) {
        // The reminder goes out before end(), so listeners have the item before they hear that the
        // session is over.
        emit reminderDue(*chosen);
        return end(QStringLiteral("a reminder of the update was posted"));
    }
    offer(*chosen);
}

// Shows the item at once when it has no notes URL; otherwise the notes are fetched first and the
// window waits for them.
void UpdateSession::offer(const UpdateItem& item, UpdateOfferFocus focus)
{
    UpdateOffer offer{.item = item, .runningDisplayVersion = services_.runningDisplayVersion, .releaseNotes = item.releaseNotes,
                      .releaseNotesFailure = {}, .focus = focus};
    if (item.releaseNotesURL.isEmpty()) return showOffer(offer);
    // The feed's URL decides what is allowed over plain HTTP, here for the notes and in download()
    // for the archive.
    const PlainHTTP plainHTTP = updatePlainHTTP(services_.feedURL);
    QCoro::connect(fetchReleaseNotes(services_.network, item.releaseNotesURL, plainHTTP, cancellation_), this,
                   [this, offer](const FetchedReleaseNotes& notes) { notesFetched(offer, notes); });
}

// Missing notes do not stop the update: the offer is shown with the reason, and keeps any notes
// that came in the feed item itself. The offer is taken by value because it is completed here.
void UpdateSession::notesFetched(UpdateOffer offer, const FetchedReleaseNotes& notes)
{
    if (ended_) return;
    if (notes.cancelled) return end(QStringLiteral("the check was cancelled"));
    if (notes.failure.isEmpty()) {
        offer.releaseNotes = notes.markdown;
    } else {
        logSession(LogFlag::warning, QStringLiteral("notesFetched"),
                   QStringLiteral("Cannot read the release notes of %1: %2").arg(offer.item.displayVersion, notes.failure));
        offer.releaseNotesFailure = notes.failure;
    }
    showOffer(offer);
}

void UpdateSession::showOffer(const UpdateOffer& offer)
{
    const SoftwareUpdateItem shown{.displayVersion = offer.item.displayVersion};
    const SoftwareUpdateState state{.userInitiated = kind_ == UpdateCheckKind::userInitiated,
                                    .takesFocus = offer.focus == UpdateOfferFocus::taken};
    // The delegate hears of the update before the driver is asked to show it.
    delegate_.standardUserDriverWillHandleShowingUpdate(true, shown, state);
    // The answer comes after this call has returned, so the callback keeps a copy of the item and
    // not the reference.
    const UpdateItem item = offer.item;
    driver().showUpdateFound(offer, reply<UpdateOfferChoice>([this, item](UpdateOfferChoice choice) { answered(item, choice); }));
}

void UpdateSession::answered(const UpdateItem& item, UpdateOfferChoice choice)
{
    switch (choice) {
    case UpdateOfferChoice::skipThisVersion:
        // Stored in the settings, where the next check reads it back and passes it to
        // chooseUpdate().
        services_.settings->setSkippedVersion(item.version);
        logSession(LogFlag::info, QStringLiteral("answered"), QStringLiteral("Update %1 skipped").arg(item.version.text()));
        return end(QStringLiteral("the version was skipped"));
    case UpdateOfferChoice::remindMeLater:
        // Nothing is stored, so a later check can offer the same version again.
        return end(QStringLiteral("remind me later"));
    case UpdateOfferChoice::install:
        return prepareInstallation(item);
    }
}

// Whether this installation can be replaced is asked before anything is
// downloaded: a refusal is shown at once.
void UpdateSession::prepareInstallation(const UpdateItem& item)
{
    auto installation = services_.locateInstallation();
    if (const auto* refusal = std::get_if<UpdateInstallRefusal>(&installation)) {
        logSession(LogFlag::info, QStringLiteral("prepareInstallation"), QStringLiteral("Cannot install here: ") + refusal->detail);
        const QUrl page = item.webPage;
        driver().showCannotInstallHere(refusal->detail, page, reply<bool>([this, page](bool openPage) {
            // The page is opened only if the user asked for it, the item has one and an opener was
            // given; the session ends in each case.
            if (openPage && !page.isEmpty() && services_.linkOpener) services_.linkOpener->open(page);
            end(QStringLiteral("cannot install here"));
        }));
        return;
    }
    // Must be set before the download starts, because verified() dereferences it when the archive
    // is staged.
    installation_.emplace(std::get<UpdateInstallation>(std::move(installation)));
    download(item);
}

void UpdateSession::download(const UpdateItem& item)
{
    logSession(LogFlag::info, QStringLiteral("download"),
               QStringLiteral("Downloading update %1 from %2 (%3 bytes)")
                   .arg(item.displayVersion, item.enclosure.url.toDisplayString())
                   .arg(item.enclosure.length));
    const qint64 expected = item.enclosure.length;
    driver().showDownloading(expected, reply<>([this] { end(QStringLiteral("the download was cancelled")); }));
    // Progress can still arrive when the session is over or gone. The driver_ field is tested
    // instead of calling driver(), so that a late report never makes a new driver.
    auto progress = [self = QPointer<UpdateSession>(this), expected](qint64 received) {
        if (self && !self->ended_ && self->driver_) self->driver_->showDownloadProgress(received, expected);
    };
    QCoro::connect(downloadUpdateArchive(services_.network, item.enclosure, updatePlainHTTP(services_.feedURL),
                                         services_.downloadFolder, progress, cancellation_),
                   this, [this, item](const DownloadedUpdateArchive& archive) { downloaded(item, archive); });
}

void UpdateSession::downloaded(const UpdateItem& item, const DownloadedUpdateArchive& archive)
{
    // Recorded before the test of ended_: if end() ran during the download it had no path to
    // remove yet, and the file would stay on disk.
    if (!archive.path.isEmpty()) archivePath_ = archive.path;
    if (ended_) return removeArchive();
    if (archive.cancelled) return end(QStringLiteral("the download was cancelled"));
    // Sent through verified() so that a wrong length is logged, deleted and reported like any
    // other refused archive. It is tested before the general failure, which would show it as a
    // failed download.
    if (archive.wrongLength) return verified(item, VerifiedArchive{.check = UpdateFileCheck::wrongLength, .archive = {}});
    if (!archive.failure.isEmpty())
        return fail(UpdateFailure{
            archive.noSpace ? UpdateFailureKind::notEnoughSpace : UpdateFailureKind::downloadFailed, archive.failure});
    driver().showPreparing();
    ++step_;  // the download window's Cancel no longer applies
    QCoro::connect(verifyOnWorker(archivePath_, item.enclosure, *services_.key), this,
                   [this, item](const VerifiedArchive& result) { verified(item, result); });
}

// Reached from the worker's check and, for a wrong length, directly from downloaded(). In the
// second case there is no archive, so the refusal must come before the archive is used.
void UpdateSession::verified(const UpdateItem& item, const VerifiedArchive& result)
{
    if (ended_) return;
    const UpdateFileCheck check = result.check;
    if (check != UpdateFileCheck::verified) {
        // The refused file is gone before the failure is shown, however long that window stays
        // open.
        removeArchive();
        logSession(LogFlag::error, QStringLiteral("verified"),
                   QStringLiteral("Update %1 is refused (%2): the download was deleted")
                       .arg(item.displayVersion, describe(check)));
        return fail(UpdateFailure{failureKindOf(check), describe(check)});
    }
    logSession(LogFlag::info, QStringLiteral("verified"), QStringLiteral("Update %1 verified").arg(item.displayVersion));
    // The worker gets its own copies of the installation and the mapped archive, so an end()
    // meanwhile takes nothing away from it. It learns of the end through stagingCancelled_.
    QCoro::connect(stageOnWorker(*installation_, *result.archive, item.version, *services_.runningVersion, stagingCancelled_),
                   this, [this, item](const StagingResult& staging) { staged(item, staging.staged, staging.failure); });
}

void UpdateSession::staged(const UpdateItem& item, std::optional<StagedUpdate> staged, const UpdateFailure& failure)
{
    // The download is no longer needed whether staging worked or not, so it goes before the
    // outcome is looked at.
    removeArchive();
    if (ended_) {
        // The session can end after the worker's own last look at the flag. staged_ was not set
        // then, so end() could not discard this folder.
        if (staged) staged->discard();
        return;
    }
    if (!staged) return fail(failure);
    logSession(LogFlag::info, QStringLiteral("staged"),
               QStringLiteral("Update %1 staged in %2").arg(item.displayVersion, staged->folder()));
    staged->setVersion(item.version.text(), item.displayVersion);
    // From here until install() takes it, end() discards the staged update; declining the window
    // relies on that.
    staged_ = std::move(staged);
    driver().showReadyToInstall(item.displayVersion, reply<bool>([this, item](bool install) {
        // The parameter hides the method of the same name, hence the explicit this.
        if (install) return this->install(item);
        end(QStringLiteral("the ready update was not installed"));
    }));
}

// Needs staged_ to be set. staged() sets it before the window that leads here is shown, and
// reply() drops an answer that comes after end(), which clears it.
void UpdateSession::install(const UpdateItem& item)
{
    logSession(LogFlag::info, QStringLiteral("install"),
               QStringLiteral("Installing update %1 and relaunching").arg(item.displayVersion));
    // The switch owns the staged update now: an end meanwhile discards nothing.
    StagedUpdate staged = std::move(*staged_);
    staged_.reset();
    // No answer from an earlier window may act on the session while the switch runs.
    ++step_;
    QCoro::connect(switchOnWorker(std::move(staged)), this, [this](const std::optional<UpdateFailure>& failure) {
        if (failure) {
            // After end() a failed switch is not shown, since the driver has already been
            // dismissed.
            if (!ended_) fail(*failure);
            return;
        }
        // Ending first dismisses the window and tells the delegate before the application is asked
        // to quit.
        end(QStringLiteral("installed; quitting"));
        services_.quitApplication();
    });
}

// Uses a session only to tell of an earlier update that failed: nothing is checked or downloaded,
// and the session ends when the window is acknowledged.
void UpdateSession::tellFailedUpdate(const FailedUpdateRecord& record)
{
    logSession(LogFlag::error, QStringLiteral("tellFailedUpdate"),
               QStringLiteral("The update to %1 could not be installed: %2").arg(record.displayVersion, record.detail));
    const SoftwareUpdateItem shown{.displayVersion = record.displayVersion};
    const SoftwareUpdateState state{.userInitiated = false};
    delegate_.standardUserDriverWillHandleShowingUpdate(true, shown, state);
    driver().showUpdateRolledBack(record, reply<>([this] { end(QStringLiteral("the failed update was told")); }));
}

void UpdateSession::fail(const UpdateFailure& failure)
{
    logSession(LogFlag::error, QStringLiteral("fail"),
               QStringLiteral("The %1 update session failed: %2").arg(kindText(kind_), failure.reason));
    // A quiet session ends without a window, leaving only the log. Otherwise it stays open until
    // the failure is acknowledged, and end() cleans up then.
    if (isQuiet()) return end(QStringLiteral("a background check failed"));
    driver().showFailure(failure, reply<>([this] { end(QStringLiteral("the failure was acknowledged")); }));
}

// Clearing the path makes repeated calls harmless; staged() and end() can both come here for the
// same download.
void UpdateSession::removeArchive()
{
    if (archivePath_.isEmpty()) return;
    QFile::remove(archivePath_);
    archivePath_.clear();
}

void UpdateSession::end(const QString& why)
{
    if (ended_) return;
    // Set before anything else, because dismissing the driver, the delegate and the signal can all
    // lead back into this session, and a nested end() must return at once.
    ended_ = true;
    cancellation_.cancel();
    // The cancellation above reaches the network requests; this flag is the one the unpacking
    // polls on its worker.
    stagingCancelled_->store(true);
    removeArchive();
    // Empty once install() has moved the update out, so a switch under way keeps its files.
    if (staged_) {
        staged_->discard();
        staged_.reset();
    }
    // A session that never showed anything has no driver, and none is made just to be dismissed.
    if (driver_) driver_->dismiss();
    logSession(LogFlag::info, QStringLiteral("end"), QStringLiteral("The update session ended: ") + why);
    delegate_.standardUserDriverWillFinishUpdateSession();
    // Comes last, when the files are removed and the delegate has been told, so listeners see a
    // finished session.
    emit ended();
}

}  // namespace Platform

#include "moc_UpdateSession.cpp"
