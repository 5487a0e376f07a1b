// A small program the tests start as a separate process, to see what the
// image pipeline finds on disk in a new process.
//
//   zarn-image-probe URL [WIDTHxHEIGHT]   prints "image <width>x<height>" and
//                                          exits 0, or "error <description>"
//                                          and exits 1
#include "ZarnKit/Images/ImagePipeline.h"

#include "Platform/Await.h"
#include "Platform/Error.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: zarn-image-probe URL [WIDTHxHEIGHT]\n");
        return 2;
    }
    QSize size;
    if (arguments.size() == 3) {
        const QStringList sides = arguments.at(2).split(QLatin1Char('x'));
        if (sides.size() == 2) size = QSize(sides.at(0).toInt(), sides.at(1).toInt());
    }
    try {
        const QImage image = Platform::waitFor(ZarnKit::ImagePipeline::shared().retrieveImage(ZarnKit::ZarnRemoteResource(QUrl(arguments.at(1))), size));
        std::printf("image %dx%d\n", image.width(), image.height());
        return 0;
    } catch (const std::exception& e) {
        std::printf("error %s\n", qPrintable(Platform::describeException(e)));
        return 1;
    }
}
