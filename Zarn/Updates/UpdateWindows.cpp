/*
 * Shows an update session as a succession of windows, one at a time. Most show functions wrap
 * their callbacks in a new window and pass it to present(), which retires the window before, sizes
 * and places the new one and keeps it in shown_. A retiring window leaves its centre in
 * lastCentre_, from which the next is placed. Download progress and the preparing step go to a
 * download window that is already up. dismiss() also forgets the place, so a later session starts
 * centred.
 */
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

// The window's retired handler writes to lastCentre_ through this object, so the window has to be
// retired while the members still exist. It cannot emit again afterwards, even though its own
// deletion comes later.
UpdateWindows::~UpdateWindows() { dismiss(); }

UpdateWindow* UpdateWindows::shownWindow() const
{
    // An answered window stays in shown_ until its deferred deletion clears the QPointer;
    // hasAnswered() leaves it out in the meantime.
    return shown_ && !shown_->hasAnswered() ? shown_.data() : nullptr;
}

void UpdateWindows::present(UpdateWindow* window, Platform::UpdateOfferFocus focus)
{
    // Has to come first: the retired signal sets lastCentre_ during this call, and the placement
    // below reads it. A window that has already answered set it then, and this call does nothing.
    if (shown_) shown_->retire();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (lastCentre_) {
        // No screen may lie under the old centre, for instance after a monitor was unplugged; the
        // primary screen then stays chosen.
        if (QScreen* there = QGuiApplication::screenAt(*lastCentre_)) screen = there;
    }
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // As tall as its wrapped texts are at its width, and no taller; never
    // wider or taller than the screen leaves room for.
    int width = qMax(window->minimumWidth(), window->sizeHint().width());
    // An empty rectangle means there is no screen to fit, and the limits are skipped.
    if (!available.isEmpty()) {
        width = qMin(width, available.width());
        window->setMaximumWidth(available.width());
    }
    // Wrapped labels need more height the narrower they are, so the width is settled before the
    // height is asked for.
    int height = window->hasHeightForWidth() ? window->heightForWidth(width) : window->sizeHint().height();
    height = qMax(height, window->minimumSizeHint().height());
    if (!available.isEmpty()) height = qMin(height, available.height());
    QRect place(QPoint(), QSize(width, height));
    if (lastCentre_) {
        // Where the window before stood, so that the session reads as one window.
        place.moveCenter(*lastCentre_);
    } else if (!available.isEmpty()) {
        place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, place.size(), available);
    }
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1919, a window 440
    // wide can start at 1480 at most, ending at 1919. The size was capped above, so the upper
    // bound is not below the lower one, as qBound() requires.
    if (!available.isEmpty()) {
        // Moved wholly onto the screen, its heading and buttons in sight.
        place.moveLeft(qBound(available.left(), place.left(), available.right() + 1 - place.width()));
        place.moveTop(qBound(available.top(), place.top(), available.bottom() + 1 - place.height()));
    }
    window->setGeometry(place);
    // The geometry is taken when the window retires, so a window the user has moved passes on its
    // new place.
    QObject::connect(window, &UpdateWindow::retired, window,
                     [this](const QRect& geometry) { lastCentre_ = geometry.center(); });
    shown_ = window;
    if (focus == Platform::UpdateOfferFocus::leftWhereItIs) {
        // Takes effect only if set before show().
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        return;
    }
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
    // The one caller that passes a focus: the offer itself says whether its window may take it.
    present(new UpdateFoundWindow(offer, std::move(reply), links_), offer.focus);
}

void UpdateWindows::showDownloading(qint64 expectedBytes, std::function<void()> cancel)
{
    present(new UpdateDownloadWindow(expectedBytes, std::move(cancel)));
}

void UpdateWindows::showDownloadProgress(qint64 receivedBytes, qint64 expectedBytes)
{
    // Progress that arrives after the window answered, or while another kind of window is up,
    // finds no download window here and is dropped.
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
    // No download window is up, so one is made with no expected size and no cancel callback, and
    // switched to preparing before it is shown.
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
    // Retiring the window has just set this through its signal, so the reset has to come last.
    lastCentre_.reset();
}

Platform::UpdateUserDriverFactory updateWindowsFactory()
{
    // Each call makes a separate object with its own shown window and remembered place.
    return [] { return std::make_unique<UpdateWindows>(); };
}

}  // namespace Zarn
