#include "ZarnKit/AppConfig.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Logging.h"

#include "Platform/UnixSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn"));

    ZarnKit::initializeApp(std::make_shared<ZarnKit::MainAppConfig>());
    ZarnKit::AppManager::shared().setup();
    ZarnKit::AppManager::shared().fetchConfig();

    auto* termination = Platform::TerminationSignals::install();
    if (termination) {
        QObject::connect(termination, &Platform::TerminationSignals::terminationRequested, &app, [](int signalNumber) {
            ZarnKit::clog(ZarnKit::LogLevel::info, [&] { return QStringLiteral("Quitting on signal %1").arg(signalNumber); });
            QCoreApplication::quit();
        });
    }

    const int status = QCoreApplication::exec();
    Platform::LogRegistry::shared().flush();
    return status;
}
