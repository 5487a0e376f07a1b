// The desktop backends against the real desktop components that run here:
// the GNOME, Cinnamon and MATE schemas on a real dconf database (on a bus of
// the test's own, see SettingsBus.h, which this whole process's GSettings
// use), GNOME Shell run headless on that bus, drawing what they set, and a
// headless sway with two outputs. On both, Qt clients (X11 on Xwayland, and
// Wayland) set the screens Qt itself reports.
// What reached the settings is read with GLib's own parsers, apart from the
// backend's read-back.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/SettingsBus.h"
#include "tests/support/TestEnvironment.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <optional>

using Platform::DesktopBackend;
using Platform::DesktopBackendError;
using Platform::DesktopKind;
using Platform::DesktopPicture;
using Platform::DesktopScreen;

Q_DECLARE_METATYPE(Platform::DesktopKind)

namespace {

// A file name that a shell, or a quoting slip, would not leave as it is.
const QString kAwkwardName = QStringLiteral("it's \"a\"  $(touch made-by-a-shell) `touch made-too` ;, \\ \u00e9.png");
// Characters that a URI reserves: unescaped, "%" starts an escape and "#" a fragment.
const QString kUriReservedName = QStringLiteral("100% sure #2 ?a=%41.png");
const QString kUriReservedNameEscaped = QStringLiteral("100%25%20sure%20%232%20%3Fa=%2541.png");
const QStringList kShellMarks{QStringLiteral("made-by-a-shell"), QStringLiteral("made-too")};

QString writePicture(const QString& path, const QColor& color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return path;
}

QProcessEnvironment sessionOf(const QString& desktop, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    return environment;
}

// The value `gsettings get` prints, read with GLib's own text parser.
QString gsettingsGet(const QString& schema, const QString& key)
{
    const auto run = ZarnTest::runProbe(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key},
                                        QProcessEnvironment::systemEnvironment());
    if (run.exitCode != 0) return QStringLiteral("<gsettings failed: %1>").arg(QString::fromUtf8(run.standardError));
    GError* error = nullptr;
    GVariant* value = g_variant_parse(nullptr, run.standardOutput.trimmed().constData(), nullptr, nullptr, &error);
    if (!value) {
        const QString text = QStringLiteral("<unreadable: %1>").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return text;
    }
    const QString text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                             ? QString::fromUtf8(g_variant_get_string(value, nullptr))
                             : QStringLiteral("<not a string>");
    g_variant_unref(value);
    return text;
}

void gsettingsSet(const QString& schema, const QString& key, const QString& value)
{
    const auto run = ZarnTest::runProbe(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value},
                                        QProcessEnvironment::systemEnvironment());
    QVERIFY2(run.exitCode == 0, run.standardError.constData());
}

// The local file GLib (and so the desktop) opens for a file URI.
QString glibLocalPath(const QString& uri)
{
    gchar* path = g_filename_from_uri(uri.toUtf8().constData(), nullptr, nullptr);
    const QString text = path ? QString::fromUtf8(path) : QStringLiteral("<not a file URI: %1>").arg(uri);
    g_free(path);
    return text;
}

QString describe(const DesktopPicture& picture)
{
    QStringList options;
    for (auto it = picture.options.cbegin(); it != picture.options.cend(); ++it)
        options.append(it.key() + QLatin1Char('=') + it.value().toString());
    return picture.filePath + QStringLiteral(" {") + options.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// A program and its arguments, as the user sway runs as: the test's own, or
// "nobody" when the test runs as root (sway refuses to run as root).
std::pair<QString, QStringList> asSwaysUser(const QString& program, const QStringList& arguments)
{
    if (::geteuid() != 0) return {program, arguments};
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) qFatal("no user nobody to run sway as");
    // The parent-death signal is cleared by a change of user; setpriv sets it after.
    return {QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--pdeathsig=TERM"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                        QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), program} +
                arguments};
}

// A headless sway with the outputs HEADLESS-1 (left.png, "fit") and
// HEADLESS-2 (right.png, "center"), and Xwayland started on a client's first
// call. Run as "nobody", in a folder that user owns, when the test runs as root.
class HeadlessSway {
public:
    HeadlessSway()
    {
        QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther);
        left = writePicture(path(QStringLiteral("left.png")), Qt::red);
        right = writePicture(path(QStringLiteral("right.png")), Qt::green);
        const QString runtimeDir = path(QStringLiteral("run"));
        QDir().mkpath(runtimeDir);
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket = runtimeDir + QStringLiteral("/ipc.sock");

        QFile config(path(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly)) qFatal("cannot write the sway configuration");
        // sway tells its clients the Xwayland display in DISPLAY.
        config.write(QStringLiteral("xwayland enable\n"
                                    "exec printenv DISPLAY > %3\n"
                                    "output HEADLESS-1 bg %1 fit\n"
                                    "output HEADLESS-2 bg %2 center\n")
                         .arg(left, right, path(QStringLiteral("display")))
                         .toUtf8());
        config.close();

        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) qFatal("no user nobody to run sway as");
            for (const QString& owned : {folder_.path(), runtimeDir})
                if (::chown(QFile::encodeName(owned).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                    qFatal("cannot hand %s to nobody", qPrintable(owned));
        }
        const auto [program, arguments] = asSwaysUser(QStringLiteral("sway"), {QStringLiteral("-c"), config.fileName()});

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), folder_.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        environment.insert(QStringLiteral("SWAYSOCK"), socket);
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("2"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(folder_.path());
        ZarnTest::endWithTest(process_);
        process_.setStandardOutputFile(path(QStringLiteral("sway.log")));
        process_.setStandardErrorFile(path(QStringLiteral("sway.log")), QIODevice::Append);
        process_.start(program, arguments);
    }

    ~HeadlessSway() { ZarnTest::stopProcess(process_); }

    // Waits for sway's socket; false when sway ended first.
    bool waitUntilListening()
    {
        return QTest::qWaitFor([&] { return QFileInfo::exists(socket) || process_.state() == QProcess::NotRunning; },
                               60000) &&
               process_.state() != QProcess::NotRunning;
    }

    QString log() const { return ZarnTest::readTextFile(folder_.filePath(QStringLiteral("sway.log"))); }

    // The colour at the centre of what `output` shows now, read through sway's
    // screen copy with grim; empty with the reason when it cannot be read.
    std::optional<QColor> centreColour(const QString& output, QString& failure) const
    {
        return centreColourOf({QStringLiteral("-o"), output}, output, failure);
    }
    // The same for the part of sway's layout that `area` covers.
    std::optional<QColor> centreColour(const QRect& area, QString& failure) const
    {
        const QString geometry =
            QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        return centreColourOf({QStringLiteral("-g"), geometry}, QStringLiteral("%1-%2").arg(area.x()).arg(area.y()),
                              failure);
    }
    QString path(const QString& name) const { return folder_.filePath(name); }

    // The socket of sway's Wayland display, as a path; empty until it listens.
    QString waylandSocket() const
    {
        const QStringList sockets = QDir(path(QStringLiteral("run"))).entryList({QStringLiteral("wayland-*")}, QDir::System);
        return sockets.isEmpty() ? QString() : path(QStringLiteral("run/") + sockets.constFirst());
    }

    // The Xwayland display sway hands its clients, with the test's user let
    // in (Xwayland admits only its own user, which sway's clients are);
    // empty, with the reason, when it does not answer.
    QString xDisplay(QString& failure)
    {
        const auto said = [this] { return ZarnTest::readTextFile(path(QStringLiteral("display"))).trimmed(); };
        if (!QTest::qWaitFor([&] { return !said().isEmpty(); }, 10000)) {
            failure = QStringLiteral("sway did not say its Xwayland display:\n") + log();
            return {};
        }
        const QString display = said();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        const passwd* user = ::getpwuid(::geteuid());
        const auto [program, arguments] =
            asSwaysUser(QStringLiteral("xhost"), {QStringLiteral("+si:localuser:%1").arg(QString::fromLocal8Bit(user->pw_name))});
        const ZarnTest::ProbeRun run = ZarnTest::runProbe(program, arguments, environment);
        if (!run.finished || run.exitCode != 0) {
            failure = QStringLiteral("Xwayland on %1 does not answer: %2\n%3")
                          .arg(display, QString::fromUtf8(run.standardError), log());
            return {};
        }
        return display;
    }

    // Where sway places `output` on its layout; null when it has no such output.
    QRect outputRect(const QString& output) const
    {
        const ZarnTest::ProbeRun run = ZarnTest::runProbe(
            QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_outputs")},
            clientEnvironment());
        for (const QJsonValue& entry : QJsonDocument::fromJson(run.standardOutput).array()) {
            if (entry[QStringLiteral("name")].toString() != output) continue;
            const QJsonObject rect = entry[QStringLiteral("rect")].toObject();
            return QRect(rect[QStringLiteral("x")].toInt(), rect[QStringLiteral("y")].toInt(),
                         rect[QStringLiteral("width")].toInt(), rect[QStringLiteral("height")].toInt());
        }
        return {};
    }

    // Runs a sway command; the reason when sway refuses it.
    QString command(const QString& text) const
    {
        const ZarnTest::ProbeRun run = ZarnTest::runProbe(QStringLiteral("swaymsg"), {text}, clientEnvironment());
        return run.finished && run.exitCode == 0 ? QString() : QString::fromUtf8(run.standardOutput + run.standardError);
    }

    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment = sessionOf(QStringLiteral("sway"));
        environment.insert(QStringLiteral("SWAYSOCK"), socket);
        return environment;
    }

    QString left;
    QString right;
    QString socket;

private:
    std::optional<QColor> centreColourOf(const QStringList& selection, const QString& name, QString& failure) const
    {
        const QString shot = path(QStringLiteral("shown-%1.png").arg(name));
        QFile::remove(shot);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        const QString wayland = waylandSocket();
        if (!wayland.isEmpty()) environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
        const ZarnTest::ProbeRun run = ZarnTest::runProbe(QStringLiteral("grim"), selection + QStringList{shot}, environment);
        const QImage image(shot);
        if (!run.finished || run.exitCode != 0 || image.isNull()) {
            failure = QStringLiteral("grim: ") + QString::fromUtf8(run.standardError);
            return std::nullopt;
        }
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    QTemporaryDir folder_;
    QProcess process_;
};

// GNOME Shell run headless on this test's session bus, where dconf-service
// runs with the test's folders (SettingsBus), so that the shell reads the
// database the backend writes; a stand-in for logind on a system bus of the
// test's own. --unsafe-mode opens the shell's Eval and Screenshot to the test.
class HeadlessGnomeShell {
public:
    HeadlessGnomeShell() : logind_(systemBus_, {QStringLiteral("--template"), QStringLiteral("logind")})
    {
        if (!systemBus_.isRunning()) {
            failure_ = systemBus_.failure();
            return;
        }
        if (!logind_.waitForName(QStringLiteral("org.freedesktop.login1"))) {
            failure_ = logind_.failure();
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus_.address());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process_.setProcessEnvironment(environment);
        ZarnTest::endWithTest(process_);
        process_.setStandardOutputFile(folder_.filePath(QStringLiteral("gnome-shell.log")));
        process_.setStandardErrorFile(folder_.filePath(QStringLiteral("gnome-shell.log")), QIODevice::Append);
        // With Xwayland, for X11 clients.
        process_.start(QStringLiteral("gnome-shell"), {QStringLiteral("--headless"), QStringLiteral("--virtual-monitor"),
                                                       QStringLiteral("1920x1080"), QStringLiteral("--wayland"),
                                                       QStringLiteral("--unsafe-mode")});
    }

    ~HeadlessGnomeShell() { ZarnTest::stopProcess(process_); }

    // Waits until the shell answers on the session bus; false, with the
    // reason in failure(), when it ended or did not answer within a minute.
    bool waitUntilRunning()
    {
        if (!failure_.isEmpty()) return false;
        const bool answered = QTest::qWaitFor(
            [&] { return evaluate(QStringLiteral("0")).has_value() || process_.state() == QProcess::NotRunning; }, 60000);
        if (answered && process_.state() != QProcess::NotRunning) return true;
        failure_ = QStringLiteral("gnome-shell did not answer:\n") + log();
        return false;
    }

    QString failure() const { return failure_; }
    QString log() const { return ZarnTest::readTextFile(folder_.filePath(QStringLiteral("gnome-shell.log"))); }

    // The colour at the centre of the shell's own screenshot, with its
    // overview (where it starts) hidden; empty with the reason when there is none.
    std::optional<QColor> centreColour(QString& failure) const
    {
        evaluate(QStringLiteral("Main.overview.hide()"));
        const QString shot = folder_.filePath(QStringLiteral("shown.png"));
        QFile::remove(shot);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                           QStringLiteral("/org/gnome/Shell/Screenshot"),
                                                           QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
        call << false << false << shot;  // no cursor, no flash
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        const QImage image(shot);
        if (reply.type() != QDBusMessage::ReplyMessage || image.isNull()) {
            failure = QStringLiteral("the shell's screenshot: ") + reply.errorMessage();
            return std::nullopt;
        }
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // The shell's own environment variable `name` (a plain name), as it hands it to its clients.
    QString variable(const QString& name) const
    {
        const QString script = QStringLiteral("GLib.getenv(\"%1\")").arg(name);
        const QJsonDocument value = QJsonDocument::fromJson("[" + evaluate(script).value_or(QString()).toUtf8() + "]");
        return value.array().at(0).toString();
    }

private:
    // What the shell answers to `script` (JSON), or nothing when it refuses it or is not there.
    static std::optional<QString> evaluate(const QString& script)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                           QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
        call << script;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 || !reply.arguments().at(0).toBool())
            return std::nullopt;
        return reply.arguments().at(1).toString();
    }

    QTemporaryDir folder_;
    ZarnTest::PrivateBus systemBus_;
    ZarnTest::BusMock logind_;
    QProcess process_;
    QString failure_;
};

// `session` for a Qt client on `platform`: "xcb" on the X display `display`,
// "wayland" on the Wayland display `display`.
QProcessEnvironment qtClientOf(QProcessEnvironment session, const QString& platform, const QString& display)
{
    session.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    session.remove(QStringLiteral("DISPLAY"));
    session.remove(QStringLiteral("WAYLAND_DISPLAY"));
    session.insert(platform == QLatin1String("xcb") ? QStringLiteral("DISPLAY") : QStringLiteral("WAYLAND_DISPLAY"), display);
    return session;
}

// Sets the n-th picture on the n-th screen the Qt client in `client` finds,
// as zarn does; the displays it reports, each checked to have taken its
// picture under a connector name that `connectorNames` matches whole.
void setEachScreenAsAClient(const QProcessEnvironment& client, const QStringList& pictures, const QString& connectorNames,
                            QJsonArray& displays)
{
    const ZarnTest::ProbeRun run = ZarnTest::runProbe(QStringLiteral(ZARN_SCREEN_PICTURES_PROBE), pictures, client);
    QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.standardError.constData());
    displays = run.report.value(QStringLiteral("displays")).toArray();
    QVERIFY2(!displays.isEmpty(), run.standardOutput.constData());
    for (const QJsonValue& entry : displays) {
        const QJsonObject display = entry.toObject();
        const QString connector = display.value(QStringLiteral("connector")).toString();
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(connectorNames)).match(connector).hasMatch(),
                 qPrintable(connector));
        const QJsonValue error = display.value(QStringLiteral("error"));
        QVERIFY2(error.isNull(), qPrintable(connector + QStringLiteral(": ") + error.toString()));
    }
}

const DesktopScreen kLeftOutput{0, QStringLiteral("HEADLESS-1"), QRect(0, 0, 1920, 1080)};
const DesktopScreen kRightOutput{1, QStringLiteral("HEADLESS-2"), QRect(1920, 0, 1920, 1080)};

DesktopPicture picture(const QString& filePath, const QString& mode)
{
    return DesktopPicture{filePath, {{QStringLiteral("mode"), mode}}};
}

}  // namespace

class DesktopBackendsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTest::SettingsBus> settingsBus_;
    std::unique_ptr<HeadlessSway> sway_;
    std::unique_ptr<HeadlessGnomeShell> gnomeShell_;

    QString pictures(const QString& name) const { return environment_->root() + QLatin1Char('/') + name; }

    void verifyNoShellRan(const QStringList& folders)
    {
        for (const QString& folder : folders)
            for (const QString& mark : kShellMarks)
                QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + mark), qPrintable(folder + mark));
    }

    // sway, started once for the tests that need it, with its first backgrounds up.
    // GNOME Shell, started once for the tests that need it.
    HeadlessGnomeShell* gnomeShell()
    {
        if (!gnomeShell_) gnomeShell_ = std::make_unique<HeadlessGnomeShell>();
        return gnomeShell_.get();
    }

    HeadlessSway* sway()
    {
        if (!sway_) {
            sway_ = std::make_unique<HeadlessSway>();
            if (!sway_->waitUntilListening()) qWarning("sway did not start:\n%s", qPrintable(sway_->log()));
        }
        return sway_.get();
    }

private slots:
    void initTestCase()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        settingsBus_ = std::make_unique<ZarnTest::SettingsBus>(*environment_);
        QVERIFY2(settingsBus_->isRunning(), qPrintable(settingsBus_->failure()));
        QVERIFY(QDir::setCurrent(environment_->root()));  // where a stray shell would leave its marks
    }

    void choosesTheSessionsBackend_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<bool>("xDisplay");
        QTest::addColumn<bool>("waylandDisplay");
        QTest::addColumn<bool>("swaySocket");
        QTest::addColumn<DesktopKind>("kind");
        QTest::addColumn<QString>("backendName");  // for the backends built here

        QTest::newRow("GNOME") << "GNOME" << "wayland" << true << true << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("Ubuntu") << "ubuntu:GNOME" << "x11" << true << false << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("Unity") << "Unity:Unity7:ubuntu" << "x11" << true << false << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("Pantheon") << "Pantheon" << "x11" << true << false << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("Budgie") << "Budgie:GNOME" << "x11" << true << false << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("any case") << "gNoMe" << "wayland" << false << true << false << DesktopKind::gnome << "GNOME";
        QTest::newRow("empty and padded entries") << ": budgie :" << "x11" << true << false << false << DesktopKind::gnome
                                                  << "GNOME";
        QTest::newRow("Cinnamon") << "X-Cinnamon" << "x11" << true << false << false << DesktopKind::cinnamon << "Cinnamon";
        QTest::newRow("MATE") << "MATE" << "x11" << true << false << false << DesktopKind::mate << "MATE";
        QTest::newRow("KDE Plasma") << "KDE" << "wayland" << true << true << false << DesktopKind::kde << "";
        QTest::newRow("XFCE") << "XFCE" << "x11" << true << false << false << DesktopKind::xfce << "";
        QTest::newRow("sway by name") << "sway" << "wayland" << false << true << true << DesktopKind::sway << "sway";
        QTest::newRow("sway by its socket") << "" << "wayland" << true << true << true << DesktopKind::sway << "sway";
        QTest::newRow("order of support, not of the list") << "XFCE:GNOME" << "x11" << true << false << false
                                                           << DesktopKind::gnome << "GNOME";
        QTest::newRow("a named desktop before sway's socket") << "KDE" << "wayland" << false << true << true
                                                              << DesktopKind::kde << "";
        QTest::newRow("other X11 desktop") << "LXDE" << "x11" << true << false << false << DesktopKind::x11RootWindow << "";
        QTest::newRow("startx from a console") << "" << "tty" << true << false << false << DesktopKind::x11RootWindow << "";
        QTest::newRow("X display, no session type") << "" << "" << true << false << false << DesktopKind::x11RootWindow
                                                    << "";
        QTest::newRow("X11 session with a stray Wayland display") << "" << "x11" << true << true << false
                                                                  << DesktopKind::x11RootWindow << "";
        QTest::newRow("other Wayland compositor with Xwayland") << "Hyprland" << "wayland" << true << true << false
                                                                << DesktopKind::none << "";
        QTest::newRow("Wayland display, no session type") << "" << "" << true << true << false << DesktopKind::none << "";
        QTest::newRow("X11 session without a display") << "" << "x11" << false << false << false << DesktopKind::none
                                                       << "";
        QTest::newRow("console") << "" << "tty" << false << false << false << DesktopKind::none << "";
    }

    void choosesTheSessionsBackend()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(QString, sessionType);
        QFETCH(bool, xDisplay);
        QFETCH(bool, waylandDisplay);
        QFETCH(bool, swaySocket);
        QFETCH(DesktopKind, kind);
        QFETCH(QString, backendName);

        QProcessEnvironment environment;
        const auto setIf = [&](bool set, const char* name, const QString& value) {
            if (set) environment.insert(QLatin1String(name), value);
        };
        setIf(!currentDesktop.isEmpty(), "XDG_CURRENT_DESKTOP", currentDesktop);
        setIf(!sessionType.isEmpty(), "XDG_SESSION_TYPE", sessionType);
        setIf(xDisplay, "DISPLAY", QStringLiteral(":1"));
        setIf(waylandDisplay, "WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        setIf(swaySocket, "SWAYSOCK", QStringLiteral("/run/user/1000/sway-ipc.sock"));

        QCOMPARE(Platform::desktopKindFor(environment), kind);
        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(environment);
        if (kind == DesktopKind::none) QVERIFY(!backend);
        if (!backendName.isEmpty()) {
            QVERIFY(backend);
            QCOMPARE(backend->name(), backendName);
        }
    }

    void setsAndReadsBackThePicture_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QStringList>("pictureKeys");
        QTest::addColumn<bool>("keysHoldUris");

        QTest::newRow("GNOME") << "GNOME" << "org.gnome.desktop.background"
                               << QStringList{"picture-uri", "picture-uri-dark"} << true;
        QTest::newRow("Cinnamon") << "X-Cinnamon" << "org.cinnamon.desktop.background" << QStringList{"picture-uri"}
                                  << true;
        QTest::newRow("MATE") << "MATE" << "org.mate.background" << QStringList{"picture-filename"} << false;
    }

    void setsAndReadsBackThePicture()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, schema);
        QFETCH(QStringList, pictureKeys);
        QFETCH(bool, keysHoldUris);

        // Options unlike the schema's defaults ("zoom"), so that a reset shows.
        gsettingsSet(schema, QStringLiteral("picture-options"), QStringLiteral("'scaled'"));
        gsettingsSet(schema, QStringLiteral("primary-color"), QStringLiteral("'#102030'"));

        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(sessionOf(desktop));
        QVERIFY(backend);
        QCOMPARE(backend->scope(), DesktopBackend::Scope::allScreens);

        const QString plain = writePicture(pictures(desktop + QStringLiteral("-plain.png")), Qt::blue);
        const QString awkward = writePicture(pictures(desktop + kAwkwardName), Qt::yellow);
        const QString reserved = writePicture(pictures(desktop + kUriReservedName), Qt::green);
        for (const QString& path : {plain, awkward, reserved}) {
            const DesktopPicture before = Platform::waitFor(backend->currentPicture(kLeftOutput));
            Platform::waitFor(backend->setPicture(kLeftOutput, path, before));

            const DesktopPicture after = Platform::waitFor(backend->currentPicture(kRightOutput));
            QCOMPARE(after.filePath, path);
            QCOMPARE(after.options.value(QStringLiteral("picture-options")).toString(), QStringLiteral("scaled"));
            QCOMPARE(after.options.value(QStringLiteral("primary-color")).toString(), QStringLiteral("#102030"));
            for (const QString& key : pictureKeys) {
                const QString stored = gsettingsGet(schema, key);
                QCOMPARE(keysHoldUris ? glibLocalPath(stored) : stored, path);
                if (keysHoldUris && path == reserved) QVERIFY2(stored.endsWith(kUriReservedNameEscaped), qPrintable(stored));
            }
        }
        QCOMPARE(gsettingsGet(schema, QStringLiteral("picture-options")), QStringLiteral("scaled"));
        QCOMPARE(gsettingsGet(schema, QStringLiteral("primary-color")), QStringLiteral("#102030"));
        verifyNoShellRan({environment_->root()});
    }

    // A set that cannot reach the desktop's database fails, on the screen it
    // was meant for, and the database keeps its picture. Each case needs a
    // process of its own: GLib picks its settings backend, schemas and
    // session bus once per process.
    void reportsASetThatDidNotReachTheSettings_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("failure");  // "<kept>" stands for the picture the database keeps

        const QString empty = pictures(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        const QString outOfReach = QStringLiteral(
            "The desktop's settings (org.gnome.desktop.background) are out of reach: this program's GSettings use the "
            "“%1” backend, not the desktop's dconf database.");
        // GLib takes the write; the dconf engine drops it when dconf-service cannot be reached.
        QTest::newRow("no session bus") << "DBUS_SESSION_BUS_ADDRESS" << "unix:path=" + pictures("no-bus")
                                        << "The desktop did not take the new picture (it still shows <kept>).";
        QTest::newRow("settings kept in memory") << "GSETTINGS_BACKEND" << "memory" << outOfReach.arg("memory");
        QTest::newRow("settings thrown away") << "GSETTINGS_BACKEND" << "null" << outOfReach.arg("null");
        QTest::newRow("settings in GLib's own file") << "GSETTINGS_BACKEND" << "keyfile" << outOfReach.arg("keyfile");
        // Without the dconf module GLib falls back to its keyfile backend.
        QTest::newRow("no dconf module") << "GIO_MODULE_DIR" << empty << outOfReach.arg("keyfile");
        QTest::newRow("schema not installed") << "XDG_DATA_DIRS" << empty
                                              << "The desktop's settings schema org.gnome.desktop.background is not installed.";
    }

    void reportsASetThatDidNotReachTheSettings()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, failure);

        const std::unique_ptr<DesktopBackend> backend = Platform::makeGnomeBackend();
        const QString kept = writePicture(pictures(QStringLiteral("kept.png")), Qt::cyan);
        Platform::waitFor(backend->setPicture(kLeftOutput, kept, {}));

        QProcessEnvironment session = sessionOf(QStringLiteral("GNOME"));
        session.remove(QStringLiteral("GSETTINGS_SCHEMA_DIR"));
        session.insert(variable, value);
        const QString newer = writePicture(pictures(QStringLiteral("never-shown.png")), Qt::magenta);
        const ZarnTest::ProbeRun run = ZarnTest::runProbe(QStringLiteral(ZARN_DESKTOP_PROBE), {newer}, session);
        QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 0, run.standardError.constData());
        const QJsonArray displays = run.report.value(QStringLiteral("displays")).toArray();
        QCOMPARE(displays.size(), 1);
        QCOMPARE(displays.at(0).toObject().value(QStringLiteral("error")).toString(),
                 QString(failure).replace(QStringLiteral("<kept>"), kept));

        QCOMPARE(Platform::waitFor(backend->currentPicture(kLeftOutput)).filePath, kept);
        for (const QString& key : {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")})
            QCOMPARE(glibLocalPath(gsettingsGet(QStringLiteral("org.gnome.desktop.background"), key)), kept);
        QVERIFY(!QFileInfo::exists(environment_->configHome() + QStringLiteral("/glib-2.0/settings/keyfile")));
    }

    // GLib waits for dconf-service's answer to a write; the event loop runs on
    // meanwhile, here while the service is stopped.
    void keepsTheEventLoopRunningWhileTheSettingsServiceIsSlow()
    {
        const std::unique_ptr<DesktopBackend> backend = Platform::makeGnomeBackend();
        const QString first = writePicture(pictures(QStringLiteral("before-the-pause.png")), Qt::darkRed);
        Platform::waitFor(backend->setPicture(kLeftOutput, first, {}));  // dconf-service runs from here on
        const QDBusReply<uint> service =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("ca.desrt.dconf"));
        QVERIFY2(service.isValid(), qPrintable(service.error().message()));
        const pid_t pid = static_cast<pid_t>(service.value());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        const QString second = writePicture(pictures(QStringLiteral("after-the-pause.png")), Qt::darkGreen);
        bool finished = false;
        std::exception_ptr error;
        const DesktopPicture previous{first, {}};
        const auto setting = [&]() -> QCoro::Task<> {
            try {
                // Named first: no temporary inside the co_await expression (g++ 12).
                QCoro::Task<> set = backend->setPicture(kLeftOutput, second, previous);
                co_await std::move(set);
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        };
        QCoro::Task<> running = setting();
        bool loopRan = false;
        QTimer::singleShot(0, [&loopRan] { loopRan = true; });
        QTRY_VERIFY(loopRan);
        QVERIFY2(!finished, "the set finished while dconf-service was stopped");

        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
        if (error) std::rethrow_exception(error);
        QCOMPARE(Platform::waitFor(backend->currentPicture(kLeftOutput)).filePath, second);
    }

    void setsEachSwayOutputKeepingItsMode()
    {
        HeadlessSway* sway = this->sway();
        QVERIFY2(sway->waitUntilListening(), qPrintable(sway->log()));
        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(sway->clientEnvironment());
        QVERIFY(backend);
        QCOMPARE(backend->scope(), DesktopBackend::Scope::perScreen);
        const auto current = [&](const DesktopScreen& screen) {
            return describe(Platform::waitFor(backend->currentPicture(screen)));
        };
        // sway starts its swaybg once its outputs are up.
        QTRY_COMPARE_WITH_TIMEOUT(current(kRightOutput), describe(picture(sway->right, QStringLiteral("center"))), 60000);
        QCOMPARE(current(kLeftOutput), describe(picture(sway->left, QStringLiteral("fit"))));

        const QString awkward = writePicture(sway->path(kAwkwardName), Qt::yellow);
        Platform::waitFor(backend->setPicture(kRightOutput, awkward, Platform::waitFor(backend->currentPicture(kRightOutput))));
        QCOMPARE(current(kRightOutput), describe(picture(awkward, QStringLiteral("center"))));
        QCOMPARE(current(kLeftOutput), describe(picture(sway->left, QStringLiteral("fit"))));

        const QString second = writePicture(sway->path(QStringLiteral("second.png")), Qt::blue);
        Platform::waitFor(backend->setPicture(kLeftOutput, second, Platform::waitFor(backend->currentPicture(kLeftOutput))));
        QCOMPARE(current(kLeftOutput), describe(picture(second, QStringLiteral("fit"))));
        QCOMPARE(current(kRightOutput), describe(picture(awkward, QStringLiteral("center"))));
        // swaybg draws what sway was told, each output its own.
        QString failure;
        QTRY_COMPARE_WITH_TIMEOUT(sway->centreColour(kLeftOutput.connector, failure), std::optional<QColor>(Qt::blue), 10000);
        QCOMPARE(sway->centreColour(kRightOutput.connector, failure), std::optional<QColor>(Qt::yellow));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        verifyNoShellRan({environment_->root(), sway->path(QString())});

        // sway would keep a background for any name; the backend asks first.
        const DesktopScreen missing{2, QStringLiteral("HEADLESS-9"), QRect()};
        try {
            Platform::waitFor(backend->setPicture(missing, second, {}));
            QFAIL("a picture for an output sway does not have was reported as set");
        } catch (const DesktopBackendError& error) {
            QCOMPARE(error.localizedDescription(), QStringLiteral("sway has no output named HEADLESS-9"));
        }
    }

    // sway 1.7 answers success for a file it cannot open and keeps the old
    // background, sway 1.8 and later refuse it; both are told as a picture
    // not taken. A file in the test's own folder is out of reach of the user
    // sway runs as when the test runs as root.
    void reportsASwayOutputThatKeptItsPicture()
    {
        if (::geteuid() != 0) QSKIP("needs sway to run as another user than the test");
        HeadlessSway* sway = this->sway();
        QVERIFY2(sway->waitUntilListening(), qPrintable(sway->log()));
        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(sway->clientEnvironment());
        QTRY_VERIFY_WITH_TIMEOUT(!Platform::waitFor(backend->currentPicture(kLeftOutput)).filePath.isEmpty(), 60000);
        const DesktopPicture before = Platform::waitFor(backend->currentPicture(kLeftOutput));

        const QString unreachable = writePicture(pictures(QStringLiteral("out-of-reach.png")), Qt::white);
        try {
            Platform::waitFor(backend->setPicture(kLeftOutput, unreachable, before));
            QFAIL("a picture sway did not take was reported as set");
        } catch (const DesktopBackendError& error) {
            QCOMPARE(error.localizedDescription(),
                     QStringLiteral("The desktop did not take the new picture (it still shows %1).").arg(before.filePath));
        }
        QCOMPARE(describe(Platform::waitFor(backend->currentPicture(kLeftOutput))), describe(before));
    }

    // `output * bg` reaches swaybg as each output's background under sway
    // 1.7 and as a "*" entry alone under sway 1.8 and later; an output
    // without a background of its own shows it under both.
    void keepsSwaysBackgroundForAllOutputs()
    {
        HeadlessSway* sway = this->sway();
        QVERIFY2(sway->waitUntilListening(), qPrintable(sway->log()));
        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(sway->clientEnvironment());
        const QString everywhere = writePicture(sway->path(QStringLiteral("everywhere.png")), Qt::magenta);
        const QString refusal = sway->command(QStringLiteral("output * bg %1 tile").arg(everywhere));
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        const auto current = [&](const DesktopScreen& screen) {
            return describe(Platform::waitFor(backend->currentPicture(screen)));
        };
        QTRY_COMPARE_WITH_TIMEOUT(current(kLeftOutput), describe(picture(everywhere, QStringLiteral("tile"))), 10000);
        QCOMPARE(current(kRightOutput), describe(picture(everywhere, QStringLiteral("tile"))));

        const QString own = writePicture(sway->path(QStringLiteral("own.png")), Qt::cyan);
        Platform::waitFor(backend->setPicture(kLeftOutput, own, Platform::waitFor(backend->currentPicture(kLeftOutput))));
        QCOMPARE(current(kLeftOutput), describe(picture(own, QStringLiteral("tile"))));
        QCOMPARE(current(kRightOutput), describe(picture(everywhere, QStringLiteral("tile"))));
        QString failure;
        QTRY_COMPARE_WITH_TIMEOUT(sway->centreColour(kLeftOutput.connector, failure), std::optional<QColor>(Qt::cyan), 10000);
        QCOMPARE(sway->centreColour(kRightOutput.connector, failure), std::optional<QColor>(Qt::magenta));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // sway's output for a screen: the one of its name, else the one in its
    // place (Xwayland before 23 names its screens XWAYLAND0, XWAYLAND1...).
    // A screen that sway has neither by its name nor in its place is refused,
    // and so is one whose place two outputs share: a guess could set another
    // monitor. The other output keeps its picture.
    void choosesTheSwayOutputByNameThenPlace_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("placeOf");  // the output whose place the screen takes
        QTest::addColumn<QPoint>("offset");    // of the screen from there
        QTest::addColumn<bool>("stacked");     // both outputs moved to that place
        QTest::addColumn<QString>("shows");    // the output that shows the picture; empty when refused
        QTest::addColumn<QString>("failure");  // <place>: the screen's geometry as WxH+X+Y
        QTest::addColumn<QString>("colour");   // of the picture, unlike any shown before

        QTest::newRow("a name sway does not know, one output in its place")
            << "XWAYLAND1" << "HEADLESS-2" << QPoint() << false << "HEADLESS-2" << "" << "#a0a000";
        QTest::newRow("its name first, in the other output's place")
            << "HEADLESS-1" << "HEADLESS-2" << QPoint() << false << "HEADLESS-1" << "" << "#00a0a0";
        QTest::newRow("no output in its place") << "XWAYLAND7" << "HEADLESS-1" << QPoint(5, 5) << false << ""
                                                << "sway has no output named XWAYLAND7, nor one at <place>" << "#a000a0";
        QTest::newRow("two outputs in its place")
            << "XWAYLAND0" << "HEADLESS-1" << QPoint() << true << ""
            << "sway has no output named XWAYLAND0, and several at <place> (HEADLESS-1, HEADLESS-2)" << "#a0a0a0";
    }

    void choosesTheSwayOutputByNameThenPlace()
    {
        QFETCH(QString, connector);
        QFETCH(QString, placeOf);
        QFETCH(QPoint, offset);
        QFETCH(bool, stacked);
        QFETCH(QString, shows);
        QFETCH(QString, failure);
        QFETCH(QString, colour);
        HeadlessSway* sway = this->sway();
        QVERIFY2(sway->waitUntilListening(), qPrintable(sway->log()));
        const std::unique_ptr<DesktopBackend> backend = Platform::makeDesktopBackend(sway->clientEnvironment());
        const QRect left = sway->outputRect(kLeftOutput.connector);
        const QRect right = sway->outputRect(kRightOutput.connector);
        QVERIFY(left.isValid() && right.isValid());
        const QRect place = sway->outputRect(placeOf);
        // An output without a place of its own would make way for the other.
        const auto placing = [](const QString& output, const QRect& rect) {
            return QStringLiteral("output %1 pos %2 %3").arg(output).arg(rect.x()).arg(rect.y());
        };
        const QString back = placing(kLeftOutput.connector, left) + QStringLiteral(", ") + placing(kRightOutput.connector, right);
        auto restore = qScopeGuard([&] { sway->command(back); });
        if (stacked) {
            const QString refusal =
                sway->command(placing(kLeftOutput.connector, place) + QStringLiteral(", ") + placing(kRightOutput.connector, place));
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QTRY_COMPARE(sway->outputRect(kRightOutput.connector), place);
            QCOMPARE(sway->outputRect(kLeftOutput.connector), place);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Platform::waitFor(backend->currentPicture(kLeftOutput)).filePath.isEmpty(), 60000);
        const auto shown = [&](const QString& output) {
            return describe(Platform::waitFor(backend->currentPicture(DesktopScreen{0, output, QRect()})));
        };
        const QString other = shows == kLeftOutput.connector ? kRightOutput.connector : kLeftOutput.connector;
        const QString otherBefore = shown(other);
        const QString bothBefore = shown(kLeftOutput.connector) + shown(kRightOutput.connector);

        const DesktopScreen screen{0, connector, place.translated(offset)};
        const QString picture = writePicture(sway->path(QStringLiteral("placed-%1.png").arg(colour.mid(1))), QColor(colour));
        if (!shows.isEmpty()) {
            Platform::waitFor(backend->setPicture(screen, picture, {}));
            QCOMPARE(Platform::waitFor(backend->currentPicture(DesktopScreen{0, shows, QRect()})).filePath, picture);
            QCOMPARE(shown(other), otherBefore);
            QString failure;
            QTRY_COMPARE_WITH_TIMEOUT(sway->centreColour(shows, failure), std::optional<QColor>(QColor(colour)), 10000);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        } else {
            try {
                Platform::waitFor(backend->setPicture(screen, picture, {}));
                QFAIL("a screen sway cannot tell was set");
            } catch (const DesktopBackendError& error) {
                const QRect at = screen.geometry;
                const QString placeText = QStringLiteral("%1x%2+%3+%4").arg(at.width()).arg(at.height()).arg(at.x()).arg(at.y());
                QCOMPARE(error.localizedDescription(), QString(failure).replace(QStringLiteral("<place>"), placeText));
            }
            QCOMPARE(shown(kLeftOutput.connector) + shown(kRightOutput.connector), bothBefore);
        }
        restore.dismiss();
        const QString refusal = sway->command(back);
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        QTRY_COMPARE(sway->outputRect(kRightOutput.connector), right);
        QCOMPARE(sway->outputRect(kLeftOutput.connector), left);
    }

    // The screens Qt itself reports on sway, each given its own picture as
    // the menu's choice of one display does: as a Wayland client Qt names
    // them by sway's output names, as an X11 client by Xwayland's, which are
    // XWAYLAND0, XWAYLAND1... before Xwayland 23 (Debian 12) and sway's own
    // from then on. swaybg draws each where Qt places that screen.
    void setsEachScreenQtReportsOnSway_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("connectorNames");
        QTest::addColumn<QStringList>("colours");  // one per screen, unlike any shown before

        QTest::newRow("X11 client on Xwayland") << "xcb" << "XWAYLAND\\d+|HEADLESS-\\d+" << QStringList{"#c00000", "#00c000"};
        QTest::newRow("Wayland client") << "wayland" << "HEADLESS-\\d+" << QStringList{"#0000c0", "#c0c000"};
    }

    void setsEachScreenQtReportsOnSway()
    {
        QFETCH(QString, platform);
        QFETCH(QString, connectorNames);
        QFETCH(QStringList, colours);
        HeadlessSway* sway = this->sway();
        QVERIFY2(sway->waitUntilListening(), qPrintable(sway->log()));

        QString display = sway->waylandSocket();
        if (platform == QLatin1String("xcb")) {
            QString failure;
            display = sway->xDisplay(failure);
            QVERIFY2(!display.isEmpty(), qPrintable(failure));
        }
        QStringList pictures;
        for (const QString& colour : colours)
            pictures.append(writePicture(sway->path(QStringLiteral("%1-%2.png").arg(platform, colour.mid(1))), QColor(colour)));

        QJsonArray displays;
        setEachScreenAsAClient(qtClientOf(sway->clientEnvironment(), platform, display), pictures, connectorNames, displays);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(displays.size(), pictures.size());
        for (qsizetype i = 0; i < displays.size(); ++i) {
            const QJsonArray geometry = displays.at(i)[QStringLiteral("geometry")].toArray();
            const QRect area(geometry.at(0).toInt(), geometry.at(1).toInt(), geometry.at(2).toInt(), geometry.at(3).toInt());
            QString failure;
            QTRY_COMPARE_WITH_TIMEOUT(sway->centreColour(area, failure), std::optional<QColor>(QColor(colours.at(i))), 10000);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // GNOME Shell draws what the GNOME backend sets for all displays, and
    // follows a second change.
    void gnomeShellDrawsWhatTheBackendSets()
    {
        HeadlessGnomeShell* shell = gnomeShell();
        QVERIFY2(shell->waitUntilRunning(), qPrintable(shell->failure()));
        const std::unique_ptr<DesktopBackend> backend = Platform::makeGnomeBackend();
        for (const QColor colour : {QColor(0xc0, 0x40, 0x00), QColor(0x00, 0x40, 0xc0)}) {
            const QString path = writePicture(pictures(QStringLiteral("shell-%1.png").arg(colour.name().mid(1))), colour);
            const DesktopPicture before = Platform::waitFor(backend->currentPicture(kLeftOutput));
            Platform::waitFor(backend->setPicture(kLeftOutput, path, before));
            QString failure;
            QTRY_COMPARE_WITH_TIMEOUT(shell->centreColour(failure), std::optional<QColor>(colour), 10000);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // zarn as a client of GNOME Shell: an X11 client on its Xwayland and a
    // Wayland client set the picture the shell then draws.
    void setsThePictureAsAClientOfGnomeShell_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("connectorNames");
        QTest::addColumn<QString>("colour");

        QTest::newRow("X11 client on Xwayland") << "xcb" << "XWAYLAND\\d+|Meta-\\d+" << "#40c000";
        QTest::newRow("Wayland client") << "wayland" << "Meta-\\d+" << "#c000c0";
    }

    void setsThePictureAsAClientOfGnomeShell()
    {
        QFETCH(QString, platform);
        QFETCH(QString, connectorNames);
        QFETCH(QString, colour);
        HeadlessGnomeShell* shell = gnomeShell();
        QVERIFY2(shell->waitUntilRunning(), qPrintable(shell->failure()));

        QProcessEnvironment session = sessionOf(QStringLiteral("GNOME"));
        QString display = shell->variable(QStringLiteral("WAYLAND_DISPLAY"));
        if (platform == QLatin1String("xcb")) {
            display = shell->variable(QStringLiteral("DISPLAY"));
            session.insert(QStringLiteral("XAUTHORITY"), shell->variable(QStringLiteral("XAUTHORITY")));
        }
        QVERIFY2(!display.isEmpty(), qPrintable(shell->log()));
        const QString picture = writePicture(pictures(QStringLiteral("client-%1.png").arg(colour.mid(1))), QColor(colour));
        QJsonArray displays;
        setEachScreenAsAClient(qtClientOf(session, platform, display), {picture}, connectorNames, displays);
        if (QTest::currentTestFailed()) return;
        QString failure;
        QTRY_COMPARE_WITH_TIMEOUT(shell->centreColour(failure), std::optional<QColor>(QColor(colour)), 10000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

ZARN_TEST_GUILESS_MAIN(DesktopBackendsTest)
#include "tst_DesktopBackends.moc"
