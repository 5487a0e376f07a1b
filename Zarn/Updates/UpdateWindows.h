#pragma once

#include "Platform/Updates/UpdateUserDriver.h"

#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

namespace Platform {
class LinkOpener;
}

namespace Zarn {

class UpdateWindow;

// The updater's windows: one at a time, each shown replacing the one before
// (which answers nothing), raised and activated so that it is seen (an offer
// that came unasked is only shown, taking no focus), where the one before
// stood, and within the screen's available room. A window answers at most once; dismiss() and the
// end of this object take every window away unanswered.
class UpdateWindows final : public Platform::UpdateUserDriver {
public:
    UpdateWindows();
    // Links in the release notes go through `links`.
    explicit UpdateWindows(std::shared_ptr<Platform::LinkOpener> links);
    ~UpdateWindows() override;

    void showChecking(std::function<void()> cancel) override;
    void showUpToDate(const QString& runningDisplayVersion, std::function<void()> acknowledge) override;
    void showUpdateFound(const Platform::UpdateOffer& offer,
                         std::function<void(Platform::UpdateOfferChoice)> reply) override;
    void showDownloading(qint64 expectedBytes, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 receivedBytes, qint64 expectedBytes) override;
    void showPreparing() override;
    void showReadyToInstall(const QString& displayVersion, std::function<void(bool install)> reply) override;
    void showCannotInstallHere(const QString& reason, const QUrl& webPage,
                               std::function<void(bool openPage)> reply) override;
    void showFailure(const Platform::UpdateFailure& failure, std::function<void()> acknowledge) override;
    void showUpdateRolledBack(const Platform::FailedUpdateRecord& record, std::function<void()> acknowledge) override;
    void dismiss() override;

    // The window shown now; null when none is.
    UpdateWindow* shownWindow() const;

private:
    void present(UpdateWindow* window, Platform::UpdateOfferFocus focus = Platform::UpdateOfferFocus::taken);

    std::shared_ptr<Platform::LinkOpener> links_;
    QPointer<UpdateWindow> shown_;
    // Where the session's last window stood, so that the next one opens there.
    std::optional<QPoint> lastCentre_;
};

// What the standard updater is given to make its windows.
Platform::UpdateUserDriverFactory updateWindowsFactory();

}  // namespace Zarn
