/*
 * Turns application-level events into settings requests, session calls and activation policy
 * updates. Window focus and close events queue their policy updates on the event loop instead of
 * running them inside the event. Addresses of this launch and of later ones share
 * applicationOpen(), which vets each one before routing it. Later launches are answered only after
 * serve(), and posted settings requests open the window only after statusItemDidAppear().
 */
#include "MacAppDelegate.h"

#include "ActivationPolicy.h"
#include "ApplicationActivation.h"
#include "OpenedUrl.h"

#include "Platform/SingleInstance.h"
#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/MacSettingsRoute.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace Zarn {

// Posts and openings must share one router, or a posted route would open nothing.
MacAppDelegate::MacAppDelegate(std::function<void()> openSettingsWindow, MacSettingsRouter& router, QObject* parent)
    : QObject(parent), router_(router), openSettings_(std::move(openSettingsWindow), router)
{
}

void MacAppDelegate::applicationDidFinishLaunching()
{
    // A second call must not connect again, or each focus change would queue two policy updates.
    if (!observingWindows_) {
        observingWindows_ = true;
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // The window is null when focus leaves the application altogether; nothing became key
            // then.
            if (window) windowDidBecomeKey();
        });
        // A filter on the application object also sees the events of windows made later, so none
        // has to register.
        qApp->installEventFilter(this);
    }
    // Only the menu's Quit and the termination signals end the program.
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    updateActivationPolicy();
}

bool MacAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        // Child widgets can get a close event as well, so only top-level ones count; the type
        // check comes first because it makes the cast valid.
        const bool topLevelWindow = watched->isWidgetType() ? static_cast<QWidget*>(watched)->isWindow()
                                                            : watched->isWindowType() &&
                                                                  static_cast<QWindow*>(watched)->isTopLevel();
        if (topLevelWindow) windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

void MacAppDelegate::windowDidBecomeKey()
{
    QMetaObject::invokeMethod(this, [] { updateActivationPolicy(); }, Qt::QueuedConnection);
}

void MacAppDelegate::windowWillClose()
{
    // The closing window is still visible now: look once it has gone, and
    // once more after whatever its closing queued.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateActivationPolicy();
            QMetaObject::invokeMethod(this, [] { updateActivationPolicy(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool MacAppDelegate::applicationOpen(const QStringList& urls)
{
    // With 20 addresses, 4 are refused and logged, the first 16 are still handled, and the call
    // returns false.
    bool allAccepted = urls.size() <= OpenedUrl::kAddressesPerCall;
    if (!allAccepted) {
        ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
            return QStringLiteral("Refused %1 of the %2 addresses of one call: at most %3 are opened at once")
                .arg(urls.size() - OpenedUrl::kAddressesPerCall)
                .arg(urls.size())
                .arg(OpenedUrl::kAddressesPerCall);
        });
    }
    for (const QString& text : urls.first(std::min(urls.size(), OpenedUrl::kAddressesPerCall))) {
        const auto url = OpenedUrl::accepted(text);
        if (!url) {
            allAccepted = false;
            ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
                return QStringLiteral("Refused to open ") + OpenedUrl::loggable(text) +
                       QStringLiteral(": only zarn: addresses are opened");
            });
            continue;
        }
        ZarnKit::clog(ZarnKit::LogLevel::info,
                      [&] { return QStringLiteral("application open url: ") + OpenedUrl::loggable(*url); });
        // Settings routes are tried first, so they work even when there is no account session.
        if (const auto route = ZarnKit::macSettingsRoute(*url))
            router_.post(*route);
        else if (const auto session = ZarnKit::AccountSession::current())
            session->handleOpenedUrl(*url);
    }
    return allAccepted;
}

bool MacAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows) router_.post(ZarnKit::MacSettingsRoute::root);
    return false;
}

void MacAppDelegate::reopen()
{
    ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Reopened by another launch"));
    ApplicationActivation::current().activate();
    applicationShouldHandleReopen(hasVisibleMainWindow());
}

void MacAppDelegate::serve(Platform::SingleInstance& instance)
{
    if (instance.role() == Platform::SingleInstance::Role::standalone)
        ZarnKit::clog(ZarnKit::LogLevel::error,
                      QStringLiteral("No session bus: later launches of zarn cannot reach this one"));
    // The result of applicationOpen() goes back through the handler, so a refusal reaches the
    // instance.
    instance.setHandlers({[this] { reopen(); }, [this](const QStringList& urls) { return applicationOpen(urls); }});
}

void MacAppDelegate::statusItemDidAppear() { openSettings_.statusItemDidAppear(); }

}  // namespace Zarn

#include "moc_MacAppDelegate.cpp"
