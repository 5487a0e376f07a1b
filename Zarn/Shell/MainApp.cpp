#include "MainApp.h"

#include "ApplicationRelauncher.h"
#include "LaunchHandOver.h"
#include "MacAppDelegate.h"
#include "MacSettingsRouter.h"
#include "ScenePhase.h"
#include "ShortcutActionsAdaptor.h"
#include "UnaskedNotices.h"
#include "ZarnSettingsCommands.h"

#include "Zarn/Menu/MacMenuAccount.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Menu/MenuBarExtra.h"
#include "Zarn/Menu/ZarnMenu.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/RandomWallpaperAction.h"
#include "Zarn/Settings/SettingsView.h"
#include "Zarn/Settings/SettingsWindow.h"
#include "Zarn/Common/DialogLook.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include "Platform/BuildSettings.h"
#include "Platform/CrashSettingsFlush.h"
#include "Platform/ApplicationLifetime.h"
#include "Platform/Error.h"
#include "Platform/Keychain.h"
#include "Platform/KeychainWarmUp.h"
#include "Platform/LargeBlocks.h"
#include "Platform/ProcessEnd.h"
#include "Platform/SingleInstance.h"
#include "Platform/StartUpWork.h"
#include "Platform/UnixSignals.h"
#include "Platform/UserDefaults.h"
#include "Platform/Updates/UpdateInstallation.h"

#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace Zarn {

namespace {

constexpr qint64 kImageDiskCacheSizeLimit = 200 * 1024 * 1024;
// A little longer than a keychain call's time-out: by then a session still
// opening counts as not answering, so the reads that follow fail at once.
constexpr auto kKeychainPatience = Platform::kKeychainAnswerTimeout + std::chrono::milliseconds(200);
// From a termination signal to the end of the process, whatever runs then.
constexpr std::chrono::milliseconds kQuitBound{5000};
// How long the quit waits for background tasks of Qt's shared pool.
constexpr std::chrono::milliseconds kSharedPoolPatience{1000};
// How long the quit waits for keychain changes still under way: within
// kQuitBound after the shared pool's patience.
constexpr std::chrono::milliseconds kKeychainChangesPatience{2500};

void setUpCore(const CoreSetUp& coreSetUp)
{
    try {
        coreSetUp();
    } catch (const std::exception& error) {
        qFatal("Couldn't set up ZARN: %s", qPrintable(Platform::describeException(error)));
    }
}

// The settings window's content, with the window's own navigation state,
// the random-wallpaper action and the relaunch for its screens.
QWidget* settingsContent(NavigationState& state, MacMenuBarModel& model, ApplicationRelauncher& relauncher,
                         QWidget* parent)
{
    ScreenContext outer;
    outer.openRandomWallpaper = randomWallpaperAction(model);
    outer.relaunch = [&relauncher](QString& error) { return relauncher.relaunch(error); };
    return new SettingsView(SettingsViewModel::Dependencies::production(state), model,
                            SettingsSidebar::Environment::production(), std::move(outer), parent);
}

}  // namespace

int runMainApp(int argc, char* argv[], const CoreSetUp& coreSetUp, const AfterLaunch& afterLaunch)
{
    // Before any thread starts: a long run's pictures go back to the system.
    Platform::mapLargeBlocksOnTheirOwn();
    // Before anything slow: a signal during set-up is then kept and quits
    // cleanly once the event loop runs, instead of killing the process.
    Platform::TerminationSignals::catchSignals();
    // Whatever runs when the signal comes, the program ends within the bound.
    Platform::TerminationSignals::boundQuit(kQuitBound);
    // A crash still leaves the settings changed just before it in their files.
    Platform::flushSettingsWhenCrashing();
    // Last of all, after the application object has gone.
    const auto quitEnded = qScopeGuard([] { Platform::TerminationSignals::quitEnded(); });
    // Until the icon is up, start-up's changes to the settings are kept to be
    // written together (a write competes for the disk), and what the icon
    // does not need waits: a library loading meanwhile slows the start down.
    auto startUpWrites = std::make_unique<Platform::UserDefaults::DeferredWrites>();
    Platform::StartUpHold startUpHold;
    // The keychain's session is opened then, off this thread.
    const Platform::KeychainWarmUp keychainWarmUp;
    // The menu and the settings window can act before the sign-in session
    // is installed: what needs to know who is signed in waits until then.
    ZarnKit::SessionGate::close();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn"));
    // First of all, so that the language chosen for this launch is the one
    // every later text is made in.
    const bool translationLoaded = ZarnKit::MacLanguagePreference::shared().applyToProcess(app);

    // A launch while zarn runs only hands its addresses (or a reopen) over.
    const QStringList urls = QCoreApplication::arguments().mid(1);
    Platform::SingleInstance instance(Platform::BuildSettings::applicationId());
    // Served on the same bus object; its calls wait until set-up is done.
    auto* shortcutActions = new ShortcutActionsAdaptor(instance.busObject(), QDBusConnection::sessionBus());
    if (const auto exitStatus = handOverToRunningInstance(instance, urls)) return *exitStatus;

    auto* termination = Platform::TerminationSignals::install();
    if (termination) {
        // The signal's line is written by the quit's own watch, at once.
        QObject::connect(termination, &Platform::TerminationSignals::terminationRequested, &app,
                         [] { QCoreApplication::quit(); });
    }

    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());
    setUpCore(coreSetUp);
    ZarnKit::ImagePipeline::shared().setDiskSizeLimit(kImageDiskCacheSizeLimit);

    if (!termination) ZarnKit::clog(ZarnKit::LogLevel::error, QStringLiteral("Cannot catch SIGINT and SIGTERM"));
    if (!translationLoaded) {
        ZarnKit::clog(ZarnKit::LogLevel::error, [] {
            return QStringLiteral("Cannot load the translation for ") +
                   ZarnKit::MacLanguagePreference::shared().interfaceLanguage();
        });
    }

    MacMenuBarModel& menuBarModel = MacMenuBarModel::shared();
    AppUpdateService& updates = AppUpdateService::shared();
    NavigationState settingsNavigationState;
    ApplicationRelauncher relauncher(instance);

    followOpenerLooks();
    SettingsWindow settingsWindow;
    settingsWindow.addAction(ZarnSettingsCommands::makeSettingsAction(&settingsWindow));
    // The window's screens are made when it first opens, not at every start.
    const auto openSettingsWindow = [&] {
        if (!settingsWindow.content())
            settingsWindow.setContent(settingsContent(settingsNavigationState, menuBarModel, relauncher, &settingsWindow));
        settingsWindow.open();
    };

    MacAppDelegate delegate(openSettingsWindow);
    MenuBarExtra menuBarExtra(menuBarModel, updates,
                              [] { MacSettingsRouter::shared().post(ZarnKit::MacSettingsRoute::root); });

    ScenePhase scenePhase;
    scenePhase.follow(settingsWindow, menuBarExtra.menu());
    const UnaskedNotices unaskedNotices(QDBusConnection::sessionBus());

    delegate.applicationDidFinishLaunching();

    const bool trayShown = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayShown) {
        menuBarExtra.show();
    } else {
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("No tray host: showing the settings window"));
        //: Shown in the settings window when the desktop has no tray for the menu.
        settingsWindow.showNotice(SettingsWindow::tr(
            "This desktop shows no tray icons, so Zarn's menu is not on screen. Add a system tray (for example a "
            "tray extension of your desktop) to reach the menu; until then Zarn opens this window when it starts."));
    }
    delegate.statusItemDidAppear();
    // An update that started this launch may now remove the previous version.
    Platform::reportUpdatedVersionStarted();

    // Signals are handled from here on. Once the icon's requests have gone
    // out: start-up's settings writes and the work kept for after it. Then,
    // once the keychain's session is open or has not opened in time (the
    // event loop runs meanwhile): the sign-in manager, whose token reads ask
    // the keychain, the core's services, then what may need the sign-in (the
    // settings window without a tray, the addresses of this launch and of
    // later ones).
    auto afterKeychain = std::make_unique<QObject>();
    QTimer::singleShot(0, &app, [&] {
        startUpWrites.reset();
        startUpHold.finish();
        keychainWarmUp.whenWarm(afterKeychain.get(), kKeychainPatience, [&] {
            if (afterLaunch) afterLaunch();
            ZarnKit::SessionGate::open();
            if (!trayShown) openSettingsWindow();
            menuBarModel.account().refresh();
            delegate.serve(instance);
            shortcutActions->start();
            delegate.applicationOpen(urls);
            ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Started"));
        });
    });

    const int status = QCoreApplication::exec();
    // A program that quits before the keychain answered starts nothing more.
    afterKeychain.reset();
    // Whatever still waits for the network or a timer ends now, while the
    // objects it reports to are still there.
    Platform::endApplicationWork();
    // The favourites store's workers leave SQLite before Qt SQL goes with
    // the program's exit handlers.
    ZarnKit::FavoriteDataActor::closeAll();
    // The application object waits for every task of Qt's shared pool (a
    // picture check or decode) when it goes, and an answer's decode would run
    // on into the program's exit: what has not ended by now is not waited for.
    return Platform::endProcess(status, {kSharedPoolPatience, kKeychainChangesPatience});
}

}  // namespace Zarn
