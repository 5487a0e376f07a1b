#pragma once

#include "Platform/LinkOpener.h"
#include "Platform/SoftwareUpdater.h"
#include "Platform/Updates/UpdateArchiveDownload.h"
#include "Platform/Updates/UpdateChoice.h"
#include "Platform/Updates/UpdateFeedFetch.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "Platform/Updates/UpdateInstallation.h"
#include "Platform/Updates/UpdatePublicKey.h"
#include "Platform/Updates/UpdateUserDriver.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace Platform {

class UpdateSettings;

// A downloaded archive's check, with its mapped bytes when it verified.
struct VerifiedArchive {
    UpdateFileCheck check;
    std::optional<MappedUpdateArchive> archive;
};

using UpdateInstallationLookup = std::function<std::variant<UpdateInstallation, UpdateInstallRefusal>()>;

// What an update session works with; owned by the updater, outliving its sessions.
struct UpdateSessionServices {
    QNetworkAccessManager* network = nullptr;
    QUrl feedURL;
    std::optional<UpdatePublicKey> key;
    std::optional<UpdateVersion> runningVersion;
    QString runningDisplayVersion;
    // Where archives are downloaded to (made private first).
    QString downloadFolder;
    UpdateSettings* settings = nullptr;
    UpdateInstallationLookup locateInstallation;
    std::shared_ptr<LinkOpener> linkOpener;
    // The program's own quit, after the installation was switched.
    std::function<void()> quitApplication;
    std::function<QDateTime()> now;
    // A background check's update goes to a reminder (the delegate wants
    // gentle reminders and the desktop's notifications are there) rather
    // than a window.
    bool postsReminders = false;
};

// One update session, from a check (or a reminder's update) to its end:
// checking, the offer, whether this installation can be replaced, the
// download, its verification, staging and the switch. Its windows come from
// the user driver, made when first needed (a background check that finds
// nothing makes none). Whatever ends it, it ends once: the download is
// deleted, a staged folder not switched to is discarded, the driver is
// dismissed, the delegate hears standardUserDriverWillFinishUpdateSession()
// and `ended` is emitted. Main thread.
class UpdateSession : public QObject {
    Q_OBJECT
public:
    UpdateSession(const UpdateSessionServices& services, UpdateUserDriverDelegate& delegate,
                  UpdateUserDriverFactory makeDriver, UpdateCheckKind kind, QObject* parent = nullptr);
    // Ends the session if it has not ended.
    ~UpdateSession() override;

    // Fetches the feed and offers what it finds.
    void check();
    // Offers `item` (a reminder's update) without a check.
    void offer(const UpdateItem& item, UpdateOfferFocus focus = UpdateOfferFocus::taken);
    // Tells that an update was gone back from (the previous version runs
    // again); ends once acknowledged.
    void tellFailedUpdate(const FailedUpdateRecord& record);
    // Ends now; nothing when it has ended.
    void end(const QString& why);
    bool hasEnded() const { return ended_; }

signals:
    // The feed was read: the check is complete.
    void checkCompleted(const QDateTime& date);
    // A background check found `item` and the delegate wants gentle
    // reminders: the session ends without showing it.
    void reminderDue(const Platform::UpdateItem& item);
    void ended();

private:
    // A callback for the driver that runs `then` only while the session is
    // at the step it was made for, and only once.
    template <typename... Args>
    std::function<void(Args...)> reply(std::type_identity_t<std::function<void(Args...)>> then);
    UpdateUserDriver& driver();
    bool isQuiet() const { return kind_ == UpdateCheckKind::scheduled && !driver_; }

    void feedFetched(const FetchedUpdateFeed& fetched);
    void notesFetched(UpdateOffer offer, const FetchedReleaseNotes& notes);
    void showOffer(const UpdateOffer& offer);
    void answered(const UpdateItem& item, UpdateOfferChoice choice);
    void prepareInstallation(const UpdateItem& item);
    void download(const UpdateItem& item);
    void downloaded(const UpdateItem& item, const DownloadedUpdateArchive& archive);
    void verified(const UpdateItem& item, const VerifiedArchive& result);
    void staged(const UpdateItem& item, std::optional<StagedUpdate> staged, const UpdateFailure& failure);
    void install(const UpdateItem& item);
    void fail(const UpdateFailure& failure);
    void removeArchive();

    const UpdateSessionServices& services_;
    UpdateUserDriverDelegate& delegate_;
    UpdateUserDriverFactory makeDriver_;
    UpdateCheckKind kind_;
    std::unique_ptr<UpdateUserDriver> driver_;
    CancellationToken cancellation_;
    std::shared_ptr<std::atomic<bool>> stagingCancelled_ = std::make_shared<std::atomic<bool>>(false);
    quint64 step_ = 0;
    bool ended_ = false;
    // Where the chosen update goes: asked before its download.
    std::optional<UpdateInstallation> installation_;
    QString archivePath_;
    std::optional<StagedUpdate> staged_;
};

}  // namespace Platform
