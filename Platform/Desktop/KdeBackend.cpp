// Plasma keeps a wallpaper plugin and its settings per screen. Plasma 5 and
// Plasma 6 both run desktop scripts (`evaluateScript`): the backend switches
// the screen to the image plugin and writes its Image key alone, as Plasma's
// own plasma-apply-wallpaperimage does, so that FillMode, Color, Blur... stay
// exactly as stored. The picture's URL enters the script as an encoded string
// literal and nothing else of it does (ScriptStringLiteral.h); the script
// prints its answer as JSON. Where the shell refuses scripts, Plasma 6's own
// D-Bus methods `setWallpaper(plugin, parameters, screen)` and
// `wallpaper(screen)` take over; Plasma 5 has no other way.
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

// The containment of Plasma's screen `screen` in the activity shown, or
// none; each script starts with it. `screen` is a number written by the
// backend.
const char* const kFindDesktop = R"js(
var desktop = null;
var all = desktopsForActivity(currentActivity());
for (var i = 0; i < all.length; ++i) {
    if (all[i].screen === screen) { desktop = all[i]; break; }
}
)js";

// Prints the screen's plugin and that plugin's settings as stored, in the
// shape of Plasma 6's `wallpaper()` answer.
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
// FillMode, Color, Blur... stay as stored; `image` is set before. Locked
// widgets keep the desktop's "Configure Desktop and Wallpaper" unless the
// KIOSK key plasma/allow_configure_when_locked forbids it (KAuthorized reads
// the shell's configuration with kdeglobals beneath, and KConfig's false
// words); the shell writes the settings of locked widgets anyway, so the
// script itself refuses where Plasma hides that entry.
const char* const kSetImage = R"js(
var answer = {};
var whenLocked = String(new ConfigFile("plasmashellrc", "KDE Action Restrictions")
    .readEntry("plasma/allow_configure_when_locked")).toLowerCase();
var configurableWhenLocked = ["false", "no", "off", "0"].indexOf(whenLocked) < 0;
if (desktop === null) answer.refused = "noDesktop";
else if ((locked || desktop.locked) && !configurableWhenLocked) answer.refused = "locked";
else {
    desktop.wallpaperPlugin = "org.kde.image";
    desktop.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
    desktop.writeConfig("Image", image);
}
print(JSON.stringify(answer));
)js";

// The error a shell refuses a script with, or a script fails with.
const QString kScriptRefused = QStringLiteral("org.freedesktop.DBus.Error.Failed");

QString plasmaText(const char* text) { return QCoreApplication::translate("Platform::KdeBackend", text); }

// What several displays without a desktop share.
QString noDesktopCause() { return plasmaText("Plasma has no desktop on the chosen displays."); }

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// A call of the running shell's; none is started for it.
QDBusMessage shellCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPlasmaService, kPlasmaPath, kPlasmaInterface, method);
    call.setAutoStartService(false);
    return call;
}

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

    // The image alone is written, so the screen's other settings stay
    // exactly as stored. `current.options` are not sent back: they are
    // configuration text, from which Plasma 6's `setWallpaper` reads no
    // colour.
    QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture) override
    {
        requireAbsolutePath(filePath);
        const QString refused = plasmaText("Plasma refused the picture for %1").arg(describeScreen(screen));
        const QString url = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
        const QString declarations = QStringLiteral("var image = %1;\n").arg(scriptStringLiteral(url));
        const std::optional<QJsonObject> answer = co_await runScript(screen, declarations + QLatin1String(kSetImage), refused);
        if (answer)
            refuseAsAnswered(screen, *answer, refused);
        else
            co_await setWithWallpaperMethod(screen, url, refused);

        // Plasma 6's `setWallpaper` answers an unknown screen or plugin with
        // silence, and a script may be ignored, so only the read-back tells.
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
            plasmaText("Plasma accepted the picture for %1, but still shows %2.").arg(describeScreen(screen), what),
            plasmaText("Plasma accepted the picture, but still shows %1.").arg(what));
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
        if (screen.index < 0)
            throw DesktopBackendError(plasmaText("%1 has no screen number.").arg(describeScreen(screen)),
                                      plasmaText("The chosen displays have no screen number."));
        return static_cast<uint>(screen.index);
    }

    static QCoro::Task<> setWithWallpaperMethod(DesktopScreen screen, QString url, QString failureText)
    {
        QDBusMessage set = shellCall(QStringLiteral("setWallpaper"));
        const QVariantMap parameters{{kImageKey, url}};
        set << kImagePlugin << QVariant::fromValue(parameters) << plasmaScreen(screen);
        co_await DesktopDBus::call(bus(), set, failureText);
    }

    static void refuseAsAnswered(const DesktopScreen& screen, const QJsonObject& answer, const QString& failureText)
    {
        const QString refusal = answer.value(QLatin1String("refused")).toString();
        if (refusal == QLatin1String("noDesktop"))
            throw DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)), noDesktopCause());
        // Plasma's own words for locked widgets.
        if (refusal == QLatin1String("locked"))
            throw DesktopBackendError(failureText + QStringLiteral(": Widgets are locked"), QStringLiteral("Widgets are locked"));
    }

    QCoro::Task<QVariantMap> readWallpaper(DesktopScreen screen)
    {
        const QString failureText = plasmaText("Plasma did not report the wallpaper of %1").arg(describeScreen(screen));
        const std::optional<QJsonObject> answer = co_await runScript(screen, QLatin1String(kReadWallpaper), failureText);
        QVariantMap wallpaper;
        if (answer) {
            wallpaper = answer->toVariantMap();
        } else {
            QDBusMessage get = shellCall(QStringLiteral("wallpaper"));
            get << plasmaScreen(screen);
            const QDBusMessage reply = co_await DesktopDBus::call(bus(), get, failureText);
            if (!reply.arguments().isEmpty()) wallpaper = DesktopDBus::plainValue(reply.arguments().constFirst()).toMap();
        }
        if (wallpaper.isEmpty())
            throw DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)), noDesktopCause());
        co_return wallpaper;
    }

    // Runs `body` after the declarations of `screen` and `desktop`, and reads
    // the JSON object it prints. A script the shell refuses (its
    // administrator forbids scripts, or has locked the whole layout) gives
    // none when the shell is a Plasma 6 one, whose wallpaper methods then
    // serve; otherwise the refusal, or a failed script, ends as an error in
    // Plasma's words.
    QCoro::Task<std::optional<QJsonObject>> runScript(DesktopScreen screen, QString body, QString failureText)
    {
        const QString script =
            QStringLiteral("var screen = %1;\n").arg(plasmaScreen(screen)) + QLatin1String(kFindDesktop) + body;
        QDBusMessage evaluate = shellCall(QStringLiteral("evaluateScript"));
        evaluate << script;
        QDBusMessage reply;
        std::optional<DesktopServiceError> refusal;
        try {
            reply = co_await DesktopDBus::call(bus(), evaluate, failureText);
        } catch (const DesktopServiceError& error) {
            refusal = error;
        }
        if (refusal) {
            const QString words = shellWords(refusal->localizedDescription());
            const QString cause = shellWords(refusal->cause());
            if (refusal->errorName() != kScriptRefused) throw DesktopBackendError(words, cause, refusal->reach());
            const Shell shell = co_await runningShell(failureText);
            if (shell == Shell::plasma6) co_return std::nullopt;
            throw DesktopBackendError(words, cause, refusal->reach());
        }
        const QString printed = reply.arguments().value(0).toString();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(printed.trimmed().toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw DesktopBackendError(QStringLiteral("%1: %2").arg(failureText, shellWords(printed)), shellWords(printed));
        co_return document.object();
    }
};

}  // namespace

std::unique_ptr<DesktopBackend> makeKdeBackend() { return std::make_unique<KdeBackend>(); }

}  // namespace Platform
