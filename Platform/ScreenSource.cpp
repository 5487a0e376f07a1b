#include "ScreenSource.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>

namespace Platform {

namespace {

std::vector<ScreenGeometry> readScreensOnGuiThread()
{
    std::vector<ScreenGeometry> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) result.push_back({primary->size(), primary->devicePixelRatio()});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) result.push_back({screen->size(), screen->devicePixelRatio()});
    }
    return result;
}

}  // namespace

const ScreenSource& ScreenSource::system()
{
    static const QtScreenSource source;
    return source;
}

std::vector<ScreenGeometry> QtScreenSource::screens() const
{
    // A plain QCoreApplication (or none) has no screens to ask.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return {};
    if (QThread::currentThread() == application->thread()) return readScreensOnGuiThread();

    std::vector<ScreenGeometry> result;
    QMetaObject::invokeMethod(
        application, [&result] { result = readScreensOnGuiThread(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace Platform
