#pragma once

#include "Platform/Updates/FailedUpdateRecord.h"
#include "Platform/Updates/UpdateFeed.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Platform {

// Whether an offer's window takes the focus.
enum class UpdateOfferFocus {
    taken,          // the user asked for it: a check of theirs, a reminder chosen
    leftWhereItIs,  // it comes unasked, in place of a reminder that could not be posted
};

// The update a session offers, with what its window shows.
struct UpdateOffer {
    UpdateItem item;
    QString runningDisplayVersion;
    // Markdown: the item's own notes, or those of its notes link once read.
    QString releaseNotes;
    // Why the linked notes could not be read; empty when they were, or when
    // the item has none.
    QString releaseNotesFailure;
    UpdateOfferFocus focus = UpdateOfferFocus::taken;
};

// Why a session ended in an error, as its window tells it.
enum class UpdateFailureKind {
    feedUnreachable,   // the feed could not be fetched
    malformedFeed,     // the feed is not one the updater reads
    noUsableUpdate,    // the feed was read, but every item of it was refused
    downloadFailed,    // the archive could not be fetched
    notEnoughSpace,    // the disk filled up while the archive was fetched or unpacked
    wrongLength,       // the archive is not as long as its enclosure says
    badSignature,      // the archive is not signed by the key
    installFailed,     // unpacking or switching the installation failed
    wrongVersion,      // the signed archive holds another version than the feed names, or not a newer one
};

struct UpdateFailure {
    UpdateFailureKind kind;
    QString reason;  // the technical detail, for the log
};

// What the user answers to an offered update.
enum class UpdateOfferChoice {
    install,
    skipThisVersion,
    remindMeLater,  // also a closed window
};

// The windows of an update session. The session calls one `show` at a time,
// on the main thread, and each replaces what was shown before; every reply
// callback may be called at most once, on the main thread, and not after
// dismiss(). A window closed by the user answers as its cancel or dismissing
// choice. Callbacks may outlive the session: calling one late does nothing.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // A check the user started is under way (an indeterminate bar, Cancel).
    virtual void showChecking(std::function<void()> cancel) = 0;
    // A check the user started found nothing newer than the running version.
    virtual void showUpToDate(const QString& runningDisplayVersion, std::function<void()> acknowledge) = 0;
    // A newer version: both versions, the release notes, and the choice.
    virtual void showUpdateFound(const UpdateOffer& offer, std::function<void(UpdateOfferChoice)> reply) = 0;
    // The archive is being fetched: `expectedBytes` from the enclosure.
    virtual void showDownloading(qint64 expectedBytes, std::function<void()> cancel) = 0;
    // Bytes of the archive received so far; after showDownloading().
    virtual void showDownloadProgress(qint64 receivedBytes, qint64 expectedBytes) = 0;
    // The archive arrived and is verified and unpacked beside the installation.
    virtual void showPreparing() = 0;
    // The new version is ready: `install` true for Install and Relaunch,
    // false for a closed window.
    virtual void showReadyToInstall(const QString& displayVersion, std::function<void(bool install)> reply) = 0;
    // This installation cannot replace itself (a system package, the build
    // folder): nothing was changed. `openPage` true when the user asked for
    // the release's page; `webPage` may be empty.
    virtual void showCannotInstallHere(const QString& reason, const QUrl& webPage,
                                       std::function<void(bool openPage)> reply) = 0;
    // The session failed.
    virtual void showFailure(const UpdateFailure& failure, std::function<void()> acknowledge) = 0;
    // An installed update did not start (or its start was interrupted) and
    // the previous version, this one, was put back: said once, at the start
    // after it.
    virtual void showUpdateRolledBack(const FailedUpdateRecord& record, std::function<void()> acknowledge) = 0;
    // The session is over: close whatever is shown.
    virtual void dismiss() = 0;
};

using UpdateUserDriverFactory = std::function<std::unique_ptr<UpdateUserDriver>()>;

}  // namespace Platform
