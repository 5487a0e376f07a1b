#include "ZarnKit/AppConfig.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include "Zarn/Shell/LaunchHandOver.h"
#include "Zarn/Shell/MacAppDelegate.h"

#include "Platform/BuildSettings.h"
#include "Platform/SingleInstance.h"
#include "Platform/UnixSignals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    // Before anything slow: a signal during set-up is then kept and quits
    // cleanly once the event loop runs, instead of killing the process.
    Platform::TerminationSignals::catchSignals();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn"));
    // First of all, so that the language chosen for this launch is the one
    // every later text is made in.
    const bool translationLoaded = ZarnKit::MacLanguagePreference::shared().applyToProcess(app);

    // A launch while zarn runs only hands its addresses (or a reopen) over.
    const QStringList urls = QCoreApplication::arguments().mid(1);
    Platform::SingleInstance instance(Platform::BuildSettings::applicationId());
    if (const auto exitStatus = Zarn::handOverToRunningInstance(instance, urls)) return *exitStatus;

    auto* termination = Platform::TerminationSignals::install();
    if (termination) {
        QObject::connect(termination, &Platform::TerminationSignals::terminationRequested, &app, [](int signalNumber) {
            ZarnKit::clog(ZarnKit::LogLevel::info, [&] { return QStringLiteral("Quitting on signal %1").arg(signalNumber); });
            QCoreApplication::quit();
        });
    }

    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());
    ZarnKit::AppManager::shared().setup();
    ZarnKit::AppManager::shared().fetchConfig();
    if (!termination) ZarnKit::clog(ZarnKit::LogLevel::error, QStringLiteral("Cannot catch SIGINT and SIGTERM"));
    if (!translationLoaded) {
        ZarnKit::clog(ZarnKit::LogLevel::error, [] {
            return QStringLiteral("Cannot load the translation for ") +
                   ZarnKit::MacLanguagePreference::shared().interfaceLanguage();
        });
    }

    Zarn::MacAppDelegate delegate([] {
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("This build has no settings window yet"));
    });
    delegate.applicationDidFinishLaunching();
    delegate.serve(instance);
    delegate.applicationOpen(urls);
    // The tray icon's show will call this once the tray icon is built.
    delegate.statusItemDidAppear();

    // Set-up is done and signals are handled from here on.
    QTimer::singleShot(0, &app, [] { ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Started")); });

    const int status = QCoreApplication::exec();
    Platform::LogRegistry::shared().flush();
    return status;
}
