// A small program the tests start as a separate process, to download under
// limits set for that process alone (such as RLIMIT_FSIZE).
//
//   zarn-download-probe ID URL   prints "file <path>" and exits 0, or
//                                "error <description>" and exits 1
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "Platform/Await.h"
#include "Platform/Error.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: zarn-download-probe ID URL\n");
        return 2;
    }
    QNetworkAccessManager session;
    ZarnKit::WallpaperDownloadService service(&session);
    try {
        const QUrl file = Platform::waitFor(service.download(arguments.at(1).toLongLong(), QUrl(arguments.at(2))));
        std::printf("file %s\n", qPrintable(file.toLocalFile()));
        return 0;
    } catch (const std::exception& e) {
        std::printf("error %s\n", qPrintable(Platform::describeException(e)));
        return 1;
    }
}
