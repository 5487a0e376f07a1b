// A small program the tests start as a separate process, to export the
// diagnostics report under limits set for that process alone (RLIMIT_FSIZE).
//
//   zarn-diagnostics-probe LOGS   logs to the folder LOGS, exports, and prints
//                                 "file <path>" and exits 0, or
//                                 "error <description>" and exits 1
#include "ZarnKit/Mac/MacDiagnosticsLogs.h"

#include "Platform/Error.h"
#include "Velmora/Logging/Logging.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: zarn-diagnostics-probe LOGS\n");
        return 2;
    }
    Velmora::Logging::setupLoggerInDirectory(arguments.at(1), false, false);
    try {
        const QUrl file = ZarnKit::MacDiagnosticsLogs::exportDiagnostics();
        std::printf("file %s\n", qPrintable(file.toLocalFile()));
        return 0;
    } catch (const std::exception& e) {
        std::printf("error %s\n", qPrintable(Platform::describeException(e)));
        return 1;
    }
}
