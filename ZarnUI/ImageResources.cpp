/*
 * Finds and reads pictures among the program's Qt resources or at a local file address, and
 * reports a missing or unreadable one as a null QImage.
 */
#include "ImageResources.h"

#include <QFile>
#include <QScreen>

namespace ZarnUI {

QImage imageNamed(const QString& name, const QString& bundle)
{
    const QString folder = bundle.isEmpty() ? QStringLiteral(":") : bundle;
    for (const char* extension : {".png", ".jpg"}) {
        const QString path = folder + QLatin1Char('/') + name + QLatin1String(extension);
        if (QFile::exists(path)) return QImage(path);
    }
    return {};
}

QUrl resourceURL(const QString& fileName, const QString& bundle)
{
    QString path = bundle + QLatin1Char('/') + fileName;
    // In a "qrc:" address the path has no leading colon: ":/ZarnUI" with "porthole.jpg" becomes
    // "/ZarnUI/porthole.jpg", and imageAt puts the colon back.
    if (path.startsWith(QLatin1Char(':'))) path.remove(0, 1);
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(path);
    return url;
}

QImage imageAt(const QUrl& url)
{
    QString path;
    if (url.scheme() == u"qrc")
        path = QLatin1Char(':') + url.path();
    else if (url.isLocalFile())
        path = url.toLocalFile();
    else
        return {};
    return QImage(path);
}

QSizeF screenSize(const QScreen& screen) { return screen.availableSize(); }

}  // namespace ZarnUI
