// Plasma keeps a wallpaper plugin and its settings per screen. Plasma 6's
// shell sets and reads them with its own D-Bus methods, `setWallpaper(plugin,
// parameters, screen)` and `wallpaper(screen)`, the picture travelling as a
// D-Bus argument. Plasma 5's shell has only `evaluateScript`, its desktop
// scripting: there the picture's URL enters the script as an encoded string
// literal and nothing else of it does (ScriptStringLiteral.h), and the script
// prints its answer as JSON.
#include "DesktopBackends.h"
#include "DesktopSupport.h"
#include "ScriptStringLiteral.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>

#include <optional>

namespace Platform {

namespace {

const QString kPlasmaService = QStringLiteral("org.kde.plasmashell");
const QString kPlasmaPath = QStringLiteral("/PlasmaShell");
const QString kPlasmaInterface = QStringLiteral("org.kde.PlasmaShell");
const QString kImagePlugin = QStringLiteral("org.kde.image");
const QString kImageKey = QStringLiteral("Image");
const QString kPluginKey = QStringLiteral("wallpaperPlugin");

// The containment of Plasma 5's screen `screen` in the activity shown, or
// none; each script starts with it. `screen` is a number written by the
// backend.
const char* const kFindDesktop = R"js(
var desktop = null;
var all = desktopsForActivity(currentActivity());
for (var i = 0; i < all.length; ++i) {
    if (all[i].screen === screen) { desktop = all[i]; break; }
}
)js";

// Prints the screen's plugin and that plugin's settings, as `wallpaper()` of
// Plasma 6 reports them.
const char* const kReadWallpaper = R"js(
var answer = {};
if (desktop !== null) {
    answer.wallpaperPlugin = desktop.wallpaperPlugin;
    desktop.currentConfigGroup = ["Wallpaper", desktop.wallpaperPlugin, "General"];
    var keys = desktop.configKeys;
    for (var k = 0; k < keys.length; ++k) answer[keys[k]] = String(desktop.readConfig(keys[k]));
}
print(JSON.stringify(answer));
)js";

// Switches the screen to the image plugin and sets its Image key alone, so
// FillMode, Color, Blur... stay as stored; `image` is set before. The shell
// writes the settings of locked widgets too, so the script itself refuses.
const char* const kSetImage = R"js(
var answer = {};
if (desktop === null) answer.refused = "noDesktop";
else if (locked || desktop.locked) answer.refused = "locked";
else {
    desktop.wallpaperPlugin = "org.kde.image";
    desktop.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
    desktop.writeConfig("Image", image);
}
print(JSON.stringify(answer));
)js";

QString plasmaText(const char* text) { return QCoreApplication::translate("Platform::KdeBackend", text); }

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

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

// Whether an introspection of /PlasmaShell offers Plasma 6's wallpaper methods.
bool offersWallpaperMethods(const QString& introspection)
{
    QXmlStreamReader xml(introspection);
    bool inShell = false;
    bool set = false;
    bool get = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface"))
            inShell = xml.attributes().value(QLatin1String("name")) == kPlasmaInterface;
        else if (xml.isEndElement() && xml.name() == QLatin1String("interface"))
            inShell = false;
        else if (inShell && xml.isStartElement() && xml.name() == QLatin1String("method")) {
            const auto method = xml.attributes().value(QLatin1String("name"));
            set = set || method == QLatin1String("setWallpaper");
            get = get || method == QLatin1String("wallpaper");
        }
    }
    return set && get;
}

// How the shell's words appear in a message: the first line, not too long.
QString shellWords(const QString& text)
{
    constexpr qsizetype kLimit = 200;
    QString words = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (words.size() > kLimit) words = words.left(kLimit) + QStringLiteral("…");
    return words;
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
        const QString refused = plasmaText("Plasma refused the picture for %1").arg(describeScreen(screen));
        const QString url = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
        const Shell shell = co_await runningShell(refused);
        if (shell == Shell::plasma6)
            co_await setWithWallpaperMethod(screen, url, refused);
        else
            co_await setWithScript(screen, url, refused);

        // Plasma 6 answers an unknown screen or plugin with silence, so only
        // the read-back tells.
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
    // Plasma 6 has the wallpaper methods, Plasma 5 only the scripting.
    enum class Shell { plasma5, plasma6 };

    // The shell last looked at: its unique bus name, so that a restarted (or
    // upgraded) shell is looked at again.
    struct KnownShell {
        QString owner;
        Shell shell = Shell::plasma6;
    };
    std::optional<KnownShell> known_;

    QCoro::Task<Shell> runningShell(QString failureText)
    {
        QDBusMessage ownerCall = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetNameOwner"));
        ownerCall << kPlasmaService;
        const QDBusMessage ownerReply = co_await DesktopDBus::call(bus(), ownerCall, failureText);
        const QString owner = ownerReply.arguments().value(0).toString();
        if (known_ && known_->owner == owner) co_return known_->shell;

        const QDBusMessage introspect = QDBusMessage::createMethodCall(
            owner, kPlasmaPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QDBusMessage reply = co_await DesktopDBus::call(bus(), introspect, failureText);
        const Shell shell = offersWallpaperMethods(reply.arguments().value(0).toString()) ? Shell::plasma6 : Shell::plasma5;
        known_ = KnownShell{owner, shell};
        co_return shell;
    }

    // Plasma numbers screens in its own order, the primary screen first,
    // which is the order of DesktopScreen::index.
    static uint plasmaScreen(const DesktopScreen& screen)
    {
        if (screen.index < 0) throw DesktopBackendError(plasmaText("%1 has no screen number.").arg(describeScreen(screen)));
        return static_cast<uint>(screen.index);
    }

    static QCoro::Task<> setWithWallpaperMethod(DesktopScreen screen, QString url, QString failureText)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, QStringLiteral("setWallpaper"));
        const QVariantMap parameters{{kImageKey, url}};
        set << kImagePlugin << QVariant::fromValue(parameters) << plasmaScreen(screen);
        co_await DesktopDBus::call(bus(), set, failureText);
    }

    static QCoro::Task<> setWithScript(DesktopScreen screen, QString url, QString failureText)
    {
        const QString declarations = QStringLiteral("var image = %1;\n").arg(scriptStringLiteral(url));
        const QJsonObject answer = co_await runScript(screen, declarations + QLatin1String(kSetImage), failureText);
        const QString refusal = answer.value(QLatin1String("refused")).toString();
        if (refusal == QLatin1String("noDesktop"))
            throw DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)));
        // Plasma's own words for locked widgets.
        if (refusal == QLatin1String("locked")) throw DesktopBackendError(failureText + QStringLiteral(": Widgets are locked"));
    }

    QCoro::Task<QVariantMap> readWallpaper(DesktopScreen screen)
    {
        const QString failureText = plasmaText("Plasma did not report the wallpaper of %1").arg(describeScreen(screen));
        const Shell shell = co_await runningShell(failureText);
        QVariantMap wallpaper;
        if (shell == Shell::plasma6) {
            QDBusMessage get = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, QStringLiteral("wallpaper"));
            get << plasmaScreen(screen);
            const QDBusMessage reply = co_await DesktopDBus::call(bus(), get, failureText);
            if (!reply.arguments().isEmpty()) wallpaper = DesktopDBus::plainValue(reply.arguments().constFirst()).toMap();
        } else {
            const QJsonObject answer = co_await runScript(screen, QLatin1String(kReadWallpaper), failureText);
            wallpaper = answer.toVariantMap();
        }
        if (wallpaper.isEmpty()) throw DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)));
        co_return wallpaper;
    }

    // Runs `body` after the declarations of `screen` and `desktop`, and reads
    // the JSON object it prints. A script Plasma refuses, or that fails, ends
    // as a D-Bus error that carries Plasma's words.
    static QCoro::Task<QJsonObject> runScript(DesktopScreen screen, QString body, QString failureText)
    {
        const QString script =
            QStringLiteral("var screen = %1;\n").arg(plasmaScreen(screen)) + QLatin1String(kFindDesktop) + body;
        QDBusMessage evaluate = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, QStringLiteral("evaluateScript"));
        evaluate << script;
        QDBusMessage reply;
        try {
            reply = co_await DesktopDBus::call(bus(), evaluate, failureText);
        } catch (const DesktopServiceError& error) {
            throw DesktopBackendError(shellWords(error.localizedDescription()));
        }
        const QString printed = reply.arguments().value(0).toString();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(printed.trimmed().toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw DesktopBackendError(QStringLiteral("%1: %2").arg(failureText, shellWords(printed)));
        co_return document.object();
    }
};

}  // namespace

std::unique_ptr<DesktopBackend> makeKdeBackend() { return std::make_unique<KdeBackend>(); }

}  // namespace Platform
