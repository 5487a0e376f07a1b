#include "UpdateWindows.h"

#include "CannotInstallHereWindow.h"
#include "ReadyToInstallWindow.h"
#include "UpToDateWindow.h"
#include "UpdateCheckingWindow.h"
#include "UpdateDownloadWindow.h"
#include "UpdateFailureWindow.h"
#include "UpdateFoundWindow.h"
#include "UpdateRolledBackWindow.h"

#include "Platform/LinkOpener.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace Zarn {

UpdateWindows::UpdateWindows() : UpdateWindows(Platform::LinkOpener::system()) {}

UpdateWindows::UpdateWindows(std::shared_ptr<Platform::LinkOpener> links) : links_(std::move(links)) {}

UpdateWindows::~UpdateWindows() { dismiss(); }

UpdateWindow* UpdateWindows::shownWindow() const
{
    return shown_ && !shown_->hasAnswered() ? shown_.data() : nullptr;
}

void UpdateWindows::present(UpdateWindow* window)
{
    if (shown_) shown_->retire();
    // As tall as its wrapped texts are at its width, and no taller.
    const int width = qMax(window->minimumWidth(), window->sizeHint().width());
    const int height = window->hasHeightForWidth() ? window->heightForWidth(width) : window->sizeHint().height();
    QRect place(QPoint(), QSize(width, qMax(height, window->minimumSizeHint().height())));
    if (lastCentre_) {
        // Where the window before stood, so that the session reads as one window.
        place.moveCenter(*lastCentre_);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, place.size(), screen->availableGeometry());
    }
    window->setGeometry(place);
    QObject::connect(window, &UpdateWindow::retired, window,
                     [this](const QRect& geometry) { lastCentre_ = geometry.center(); });
    shown_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void UpdateWindows::showChecking(std::function<void()> cancel) { present(new UpdateCheckingWindow(std::move(cancel))); }

void UpdateWindows::showUpToDate(const QString& runningDisplayVersion, std::function<void()> acknowledge)
{
    present(new UpToDateWindow(runningDisplayVersion, std::move(acknowledge)));
}

void UpdateWindows::showUpdateFound(const Platform::UpdateOffer& offer,
                                    std::function<void(Platform::UpdateOfferChoice)> reply)
{
    present(new UpdateFoundWindow(offer, std::move(reply), links_));
}

void UpdateWindows::showDownloading(qint64 expectedBytes, std::function<void()> cancel)
{
    present(new UpdateDownloadWindow(expectedBytes, std::move(cancel)));
}

void UpdateWindows::showDownloadProgress(qint64 receivedBytes, qint64 expectedBytes)
{
    if (auto* download = qobject_cast<UpdateDownloadWindow*>(shownWindow()))
        download->setProgress(receivedBytes, expectedBytes);
}

void UpdateWindows::showPreparing()
{
    // The download's window goes on, keeping its Cancel; it takes no focus
    // that the user gave elsewhere meanwhile.
    if (auto* download = qobject_cast<UpdateDownloadWindow*>(shownWindow())) {
        download->showPreparing();
        return;
    }
    auto* preparing = new UpdateDownloadWindow(0, nullptr);
    preparing->showPreparing();
    present(preparing);
}

void UpdateWindows::showReadyToInstall(const QString& displayVersion, std::function<void(bool install)> reply)
{
    present(new ReadyToInstallWindow(displayVersion, std::move(reply)));
}

void UpdateWindows::showCannotInstallHere(const QString& reason, const QUrl& webPage,
                                          std::function<void(bool openPage)> reply)
{
    present(new CannotInstallHereWindow(reason, webPage, std::move(reply)));
}

void UpdateWindows::showFailure(const Platform::UpdateFailure& failure, std::function<void()> acknowledge)
{
    present(new UpdateFailureWindow(failure, std::move(acknowledge)));
}

void UpdateWindows::showUpdateRolledBack(const Platform::FailedUpdateRecord& record, std::function<void()> acknowledge)
{
    present(new UpdateRolledBackWindow(record, std::move(acknowledge)));
}

void UpdateWindows::dismiss()
{
    if (shown_) shown_->retire();
    shown_ = nullptr;
    lastCentre_.reset();
}

Platform::UpdateUserDriverFactory updateWindowsFactory()
{
    return [] { return std::make_unique<UpdateWindows>(); };
}

}  // namespace Zarn
