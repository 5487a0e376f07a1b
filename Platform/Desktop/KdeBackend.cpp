// Plasma keeps a wallpaper plugin and its settings per screen. Plasma 5 and
// Plasma 6 both run desktop scripts (`evaluateScript`): the backend switches
// the screen to the image plugin and writes its Image key alone, as Plasma's
// own plasma-apply-wallpaperimage does, so that FillMode, Color, Blur... stay
// exactly as stored. The screen is Plasma's at the display's place, whatever
// Plasma's number for it (kFindDesktop). The picture's URL enters the script
// as an encoded string literal and nothing else of it does
// (ScriptStringLiteral.h), besides the place's numbers; the script prints
// its answer as JSON. Where the shell refuses scripts, Plasma 6's own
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

// Each script starts with this: Plasma's screen at the display's top-left
// corner (`left` and `top`, numbers written by the backend) and that
// screen's containment in the activity shown; `refusal` says why there is
// none. Plasma numbers its screens in an order of its own (the primary first,
// then by connector or by the display settings' priority), which a running
// Qt client's list does not keep, so the screen is found by its place. A
// corner tells a screen whatever its scale: Qt keeps corners in device pixels
// and scales sizes. Without Plasma's activity manager the shell reports no
// current activity and no desktop on any screen, yet it still shows its
// desktops, each on the screen its configuration keeps (lastScreen): then
// the one desktop kept for the screen is taken, if there is exactly one.
const char* const kFindDesktop = R"js(
var places = [];
for (var i = 0; i < screenCount; ++i) {
    var place = screenGeometry(i);
    if (place.x === left && place.y === top) places.push(i);
}
var screen = places.length === 1 ? places[0] : -1;
var refusal = places.length === 0 ? "noScreen" : places.length > 1 ? "screens" : null;
var desktop = null;
var kept = 0;
if (refusal === null) {
    var shown = desktopsForActivity(currentActivity());
    var anyShown = false;
    for (var i = 0; i < shown.length; ++i) {
        if (shown[i].screen >= 0) anyShown = true;
        if (shown[i].screen === screen) desktop = shown[i];
    }
    if (!anyShown) {
        var all = desktops().filter(function (d) {
            d.currentConfigGroup = [];
            return Number(d.readConfig("lastScreen")) === screen;
        });
        kept = all.length;
        if (kept === 1) desktop = all[0];
        else refusal = "noActivity";
    } else if (desktop === null) {
        refusal = "noDesktop";
    }
}
var answer = refusal === null ? {} : {refused: refusal, screens: places.length, kept: kept};
)js";

// Prints the screen's plugin and that plugin's settings as stored, in the
// shape of Plasma 6's `wallpaper()` answer, as "wallpaper".
const char* const kReadWallpaper = R"js(
if (desktop !== null) {
    var wallpaper = {wallpaperPlugin: desktop.wallpaperPlugin};
    desktop.currentConfigGroup = ["Wallpaper", desktop.wallpaperPlugin, "General"];
    var keys = desktop.configKeys;
    for (var k = 0; k < keys.length; ++k) wallpaper[keys[k]] = String(desktop.readConfig(keys[k]));
    answer.wallpaper = wallpaper;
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
var whenLocked = String(new ConfigFile("plasmashellrc", "KDE Action Restrictions")
    .readEntry("plasma/allow_configure_when_locked")).toLowerCase();
var configurableWhenLocked = ["false", "no", "off", "0"].indexOf(whenLocked) < 0;
if (desktop !== null) {
    if ((locked || desktop.locked) && !configurableWhenLocked) {
        answer.refused = "locked";
    } else {
        desktop.wallpaperPlugin = "org.kde.image";
        desktop.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
        desktop.writeConfig("Image", image);
    }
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

    // Plasma 6's wallpaper of its screen `number`; empty for a screen it
    // does not have.
    static QCoro::Task<QVariantMap> wallpaperOfNumber(uint number, QString failureText)
    {
        QDBusMessage get = shellCall(QStringLiteral("wallpaper"));
        get << number;
        const QDBusMessage reply = co_await DesktopDBus::call(bus(), get, failureText);
        QVariantMap wallpaper;
        if (!reply.arguments().isEmpty()) wallpaper = DesktopDBus::plainValue(reply.arguments().constFirst()).toMap();
        co_return wallpaper;
    }

    // Plasma's number of `screen` where the shell runs no scripts, so that
    // it cannot be asked where its screens are. Both of Plasma's orders put
    // the primary screen first, as DesktopScreen::index does, and with two
    // screens the other one is 1; among more, nothing tells which is which.
    static QCoro::Task<uint> plasmaScreenWithoutScripts(DesktopScreen screen, QString failureText)
    {
        if (screen.index < 0)
            throw DesktopBackendError(plasmaText("%1 has no screen number.").arg(describeScreen(screen)),
                                      plasmaText("The chosen displays have no screen number."));
        if (screen.index == 0) co_return 0u;
        const QVariantMap second = co_await wallpaperOfNumber(1, failureText);
        if (second.isEmpty()) throw noDesktopOn(screen);
        const QVariantMap third = co_await wallpaperOfNumber(2, failureText);
        if (third.isEmpty()) co_return 1u;
        throw DesktopBackendError(
            plasmaText("Plasma runs no desktop scripts here, and without them it does not tell which of its screens is %1.")
                .arg(describeScreen(screen)),
            plasmaText("Plasma runs no desktop scripts here, and without them it does not tell its screens apart."));
    }

    static DesktopBackendError noDesktopOn(const DesktopScreen& screen)
    {
        return DesktopBackendError(plasmaText("Plasma has no desktop on %1.").arg(describeScreen(screen)), noDesktopCause());
    }

    static QCoro::Task<> setWithWallpaperMethod(DesktopScreen screen, QString url, QString failureText)
    {
        const uint number = co_await plasmaScreenWithoutScripts(screen, failureText);
        QDBusMessage set = shellCall(QStringLiteral("setWallpaper"));
        const QVariantMap parameters{{kImageKey, url}};
        set << kImagePlugin << QVariant::fromValue(parameters) << number;
        co_await DesktopDBus::call(bus(), set, failureText);
    }

    // Throws what a script's answer refuses, if anything.
    static void refuseAsAnswered(const DesktopScreen& screen, const QJsonObject& answer, const QString& failureText)
    {
        const QString refusal = answer.value(QLatin1String("refused")).toString();
        if (refusal.isEmpty()) return;
        const QString place = QStringLiteral("%1x%2 at %3,%4")
                                  .arg(screen.geometry.width())
                                  .arg(screen.geometry.height())
                                  .arg(screen.geometry.x())
                                  .arg(screen.geometry.y());
        if (refusal == QLatin1String("noScreen"))
            throw DesktopBackendError(plasmaText("Plasma has no screen where %1 is (%2).").arg(describeScreen(screen), place),
                                      plasmaText("Plasma has no screen where the chosen displays are."));
        if (refusal == QLatin1String("screens"))
            throw DesktopBackendError(
                plasmaText("Plasma has %1 screens where %2 is (%3).")
                    .arg(answer.value(QLatin1String("screens")).toInt())
                    .arg(describeScreen(screen), place),
                plasmaText("Plasma has several screens where one of the chosen displays is."));
        if (refusal == QLatin1String("noActivity")) {
            const int kept = answer.value(QLatin1String("kept")).toInt();
            const QString text =
                kept == 0 ? plasmaText("Plasma reports no current activity, and none of its desktops belongs to %1.")
                                .arg(describeScreen(screen))
                          : plasmaText("Plasma reports no current activity, and %1 of its desktops belong to %2.")
                                .arg(kept)
                                .arg(describeScreen(screen));
            throw DesktopBackendError(text, plasmaText("Plasma reports no current activity."));
        }
        if (refusal == QLatin1String("noDesktop")) throw noDesktopOn(screen);
        // Plasma's own words for locked widgets.
        if (refusal == QLatin1String("locked"))
            throw DesktopBackendError(failureText + QStringLiteral(": Widgets are locked"), QStringLiteral("Widgets are locked"));
        throw DesktopBackendError(QStringLiteral("%1: %2").arg(failureText, refusal), refusal);
    }

    QCoro::Task<QVariantMap> readWallpaper(DesktopScreen screen)
    {
        const QString failureText = plasmaText("Plasma did not report the wallpaper of %1").arg(describeScreen(screen));
        const std::optional<QJsonObject> answer = co_await runScript(screen, QLatin1String(kReadWallpaper), failureText);
        QVariantMap wallpaper;
        if (answer) {
            refuseAsAnswered(screen, *answer, failureText);
            wallpaper = answer->value(QLatin1String("wallpaper")).toObject().toVariantMap();
        } else {
            const uint number = co_await plasmaScreenWithoutScripts(screen, failureText);
            wallpaper = co_await wallpaperOfNumber(number, failureText);
        }
        if (wallpaper.isEmpty()) throw noDesktopOn(screen);
        co_return wallpaper;
    }

    // Runs `body` after kFindDesktop's declarations for `screen`, and reads
    // the JSON object it prints. A script the shell refuses (its
    // administrator forbids scripts, or has locked the whole layout) gives
    // none when the shell is a Plasma 6 one, whose wallpaper methods then
    // serve; otherwise the refusal, or a failed script, ends as an error in
    // Plasma's words.
    QCoro::Task<std::optional<QJsonObject>> runScript(DesktopScreen screen, QString body, QString failureText)
    {
        const QString script = QStringLiteral("var left = %1;\nvar top = %2;\n").arg(screen.geometry.x()).arg(screen.geometry.y()) +
                               QLatin1String(kFindDesktop) + body;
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
