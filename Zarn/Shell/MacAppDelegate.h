#pragma once

#include "OpenSettingsOnDemand.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace Platform {
class SingleInstance;
}

namespace Zarn {

// Application-level events: the end of launching, opened addresses, reopen
// requests of later launches, and the activation policy's triggers (a window
// becoming active, a window closing). Main thread; one per process.
class MacAppDelegate : public QObject {
    Q_OBJECT
public:
    // `openSettingsWindow` opens the settings window or brings it forward.
    explicit MacAppDelegate(std::function<void()> openSettingsWindow,
                            MacSettingsRouter& router = MacSettingsRouter::shared(), QObject* parent = nullptr);

    // Watches the windows, keeps the program running when the last window
    // closes, and applies the activation policy.
    void applicationDidFinishLaunching();

    // Handles each address in order: settings routes are posted on the
    // router, other "zarn:" addresses go to the account session; anything
    // else is refused. Every address is logged without user information,
    // query and fragment. False when one was refused.
    bool applicationOpen(const QStringList& urls);

    // Posts a root settings request when no window is visible. Always false:
    // nothing else is done for a reopen.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // A later launch without addresses: brings the application forward, then
    // the reopen above.
    void reopen();

    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // Serves the requests of later launches that `instance` receives.
    void serve(Platform::SingleInstance& instance);

    // The status item is on screen: settings requests, also one posted
    // before, open the window from now on.
    void statusItemDidAppear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidBecomeKey();
    void windowWillClose();

    MacSettingsRouter& router_;
    OpenSettingsOnDemand openSettings_;
    bool observingWindows_ = false;
};

}  // namespace Zarn
