// Plasma keeps a wallpaper plugin and its settings per screen. The shell's
// own D-Bus methods set and read them: `setWallpaper(plugin, parameters,
// screen)` and `wallpaper(screen)`. The picture travels as a D-Bus argument;
// nothing is ever put into a script for `evaluateScript`.
#include "DesktopBackends.h"
#include "DesktopSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace Platform {

namespace {

const QString kPlasmaService = QStringLiteral("org.kde.plasmashell");
const QString kPlasmaPath = QStringLiteral("/PlasmaShell");
const QString kPlasmaInterface = QStringLiteral("org.kde.PlasmaShell");
const QString kImagePlugin = QStringLiteral("org.kde.image");
const QString kImageKey = QStringLiteral("Image");
const QString kPluginKey = QStringLiteral("wallpaperPlugin");

QString plasmaText(const char* text) { return QCoreApplication::translate("Platform::KdeBackend", text); }

// The image plugin stores a URL; older settings may hold a plain path.
QString localFile(const QString& image)
{
    if (QDir::isAbsolutePath(image)) return image;
    const QUrl url(image);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The picture a `wallpaper()` answer shows; empty for another plugin.
QString pictureOf(const QVariantMap& wallpaper)
{
    if (wallpaper.value(kPluginKey).toString() != kImagePlugin) return {};
    return localFile(wallpaper.value(kImageKey).toString());
}

class KdeBackend final : public DesktopBackend {
public:
    QString name() const override { return QStringLiteral("KDE Plasma"); }
    Scope scope() const override { return Scope::perScreen; }

    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen screen) override
    {
        const QVariantMap wallpaper = co_await readWallpaper(screen);
        DesktopPicture picture{pictureOf(wallpaper), wallpaper};
        picture.options.remove(kImageKey);
        co_return picture;
    }

    // Plasma merges the parameters it is given into the screen's stored ones,
    // so sending the image alone keeps FillMode, Color, Blur... exactly as
    // stored. Sending `current.options` back would be worse: `wallpaper()`
    // reports them as configuration text, and Plasma does not read a colour
    // back from that text.
    QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture) override
    {
        requireAbsolutePath(filePath);
        QDBusMessage set = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, QStringLiteral("setWallpaper"));
        const QVariantMap parameters{{kImageKey, QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)}};
        set << kImagePlugin << QVariant::fromValue(parameters) << plasmaScreen(screen);
        co_await DesktopDBus::call(QDBusConnection::sessionBus(), set,
                                   plasmaText("Plasma refused the picture for %1").arg(describeScreen(screen)));

        // Plasma answers an unknown screen or plugin with silence, so only the
        // read-back tells.
        const QVariantMap shown = co_await readWallpaper(screen);
        const QString plugin = shown.value(kPluginKey).toString();
        const QString picture = pictureOf(shown);
        if (plugin == kImagePlugin && picture == filePath) co_return;
        QString what;
        if (plugin != kImagePlugin)
            what = plasmaText("its “%1” wallpaper").arg(plugin);
        else if (picture.isEmpty())
            what = plasmaText("no picture");
        else
            what = QStringLiteral("“%1”").arg(picture);
        throw DesktopBackendError(
            plasmaText("Plasma accepted the picture for %1, but still shows %2.").arg(describeScreen(screen), what));
    }

private:
    // Plasma numbers screens in its own order, the primary screen first,
    // which is the order of DesktopScreen::index.
    static uint plasmaScreen(const DesktopScreen& screen)
    {
        if (screen.index < 0) throw DesktopBackendError(plasmaText("%1 has no screen number.").arg(describeScreen(screen)));
        return static_cast<uint>(screen.index);
    }

    static QCoro::Task<QVariantMap> readWallpaper(DesktopScreen screen)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, QStringLiteral("wallpaper"));
        get << plasmaScreen(screen);
        const QDBusMessage reply = co_await DesktopDBus::call(
            QDBusConnection::sessionBus(), get, plasmaText("Plasma did not report the wallpaper of %1").arg(describeScreen(screen)));
        const QVariantMap wallpaper =
            reply.arguments().isEmpty() ? QVariantMap() : DesktopDBus::plainValue(reply.arguments().constFirst()).toMap();
        if (wallpaper.isEmpty()) throw DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)));
        co_return wallpaper;
    }
};

}  // namespace

std::unique_ptr<DesktopBackend> makeKdeBackend() { return std::make_unique<KdeBackend>(); }

}  // namespace Platform
