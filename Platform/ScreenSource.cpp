/*
 * Copies the facts of Qt's screens into plain Screen values on the GUI thread, whichever thread
 * asks, so the caller's list holds no pointer to a QScreen.
 */
#include "ScreenSource.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>

namespace Platform {

namespace {

Screen snapshot(const QScreen& screen)
{
    return {QRectF(screen.geometry()), screen.devicePixelRatio(), screen.name(),
            screen.manufacturer(), screen.model(), screen.serialNumber()};
}

std::vector<Screen> readScreensOnGuiThread()
{
    std::vector<Screen> result;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) result.push_back(snapshot(*primary));
    for (QScreen* screen : QGuiApplication::screens()) {
        // The primary is in the list already; skipping it here keeps it from appearing twice.
        if (screen != primary) result.push_back(snapshot(*screen));
    }
    return result;
}

}  // namespace

const ScreenSource& ScreenSource::system()
{
    static const QtScreenSource source;
    return source;
}

std::vector<Screen> QtScreenSource::screens() const
{
    // A plain QCoreApplication (or none) has no screens to ask.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return {};
    // A blocking queued call to the caller's own thread would deadlock, so the GUI thread reads
    // directly.
    if (QThread::currentThread() == application->thread()) return readScreensOnGuiThread();

    std::vector<Screen> result;
    // This returns only after the lambda has run, so the local it captures by reference is still
    // there.
    QMetaObject::invokeMethod(
        application, [&result] { result = readScreensOnGuiThread(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace Platform
