// A Qt application that stays on its display and tells, for each line it
// reads, the screens it sees now as zarn reads them (Platform::QtScreenSource:
// the primary first, then in Qt's order), as one line of JSON:
//   [{"frame": [x, y, width, height], "devicePixelRatio": r, "connector": ...,
//     "manufacturer": ..., "model": ..., "serialNumber": ...}, ...]
// A running Qt application keeps the order it learnt: a monitor that is turned
// off and on again comes back at the end, while a new one starts in RandR's.
#include "Platform/ScreenSource.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[256];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            app.quit();
            return;
        }
        QJsonArray screens;
        for (const Platform::Screen& screen : Platform::QtScreenSource().screens()) {
            const QRectF& frame = screen.frame;
            screens.append(QJsonObject{{"frame", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
                                       {"devicePixelRatio", screen.devicePixelRatio},
                                       {"connector", screen.connector},
                                       {"manufacturer", screen.manufacturer},
                                       {"model", screen.model},
                                       {"serialNumber", screen.serialNumber}});
        }
        // One answer for each line asked.
        for (ssize_t i = 0; i < read; ++i) {
            if (buffer[i] != '\n') continue;
            std::printf("%s\n", QJsonDocument(screens).toJson(QJsonDocument::Compact).constData());
        }
        std::fflush(stdout);
    });
    return app.exec();
}
