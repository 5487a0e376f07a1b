// The KDE backend against Debian's real Plasma shell, plasmashell, run
// headless on a session bus and an X display of its own with three real
// RandR outputs (Xorg's dummy driver): what the shell's configuration then
// holds, and what it draws on the root window. Where monitors are turned off,
// on and moved, the displays are what a running zarn sees: the screens of a
// Qt application that has run on that display all along. The shell
// is this system's (Plasma 5.27 on Debian 12, 6.3 on Debian 13) or, with
// ZARN_PLASMA_ROOT naming a Debian 13 root made by scripts/debian13.sh, that
// root's (ctest's tst_PlasmaShellBackend_debian13), so that a Debian 12 build
// meets a real Plasma 6 too. The cases are the same for both versions; where
// the shells differ, the case says so.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/Desktop/DesktopSupport.h"
#include "tests/support/DesktopBackendTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/HeadlessPlasma.h"
#include "tests/support/QtClientScreens.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZarnDisplayChoice.h"

#include "Plasma6ShellStandIn.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

using Platform::DesktopScreen;
using ZarnKit::DisplayApplicationOutcome;

namespace {

// The size of each dummy monitor, DUMMY0 first at 0,0.
constexpr int kWidth = ZarnTest::PrivateXServer::kMonitorSize.width();
constexpr int kHeight = ZarnTest::PrivateXServer::kMonitorSize.height();
constexpr int kDrawTimeoutMs = 10000;
const QString kStandInConnection = QStringLiteral("plasma6-shell-standin");
// The colour the screen's settings give the ground around a centred picture.
const QRgb kGround = qRgb(30, 30, 30);

QString fileUri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

// Where the screen shows what: the centre, and two points of the ground
// around a small centred picture, away from the panel along the bottom edge.
const QPoint kCentre{kWidth / 2, kHeight / 2};
const QList<QPoint> kGroundPoints{{kWidth / 4, kHeight / 4}, {kWidth * 3 / 4, kHeight / 3}};

bool near(QRgb a, QRgb b)
{
    const auto close = [](int x, int y) { return std::abs(x - y) <= 8; };
    return close(qRed(a), qRed(b)) && close(qGreen(a), qGreen(b)) && close(qBlue(a), qBlue(b));
}

// The outputs of the test's X server, which every case starts and ends with
// turned on side by side, DUMMY0 the primary.
const QStringList kOutputs{QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("DUMMY2")};

}  // namespace

class PlasmaShellBackendTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::HeadlessPlasma> plasma_;
    std::shared_ptr<Platform::DesktopBackend> backend_;
    QString pictures_;
    // The primary monitor, Plasma's screen 0.
    const DesktopScreen screen_{0, QStringLiteral("DUMMY0"), QRect(0, 0, kWidth, kHeight)};

    bool plasma6() const { return plasma_->shellVersion().majorVersion() >= 6; }

    // A picture of one colour, smaller than the screen, in the folder zarn
    // keeps its pictures in.
    QString solidPicture(const QString& folder, QRgb colour)
    {
        const QString directory = pictures_ + QLatin1Char('/') + folder;
        if (!QDir().mkpath(directory)) qFatal("cannot make %s", qPrintable(directory));
        const QString path = directory + QStringLiteral("/picture.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The first screen's containment as the shell's own configuration holds it.
    QString shellSays(const QString& expression)
    {
        QString error;
        const QString answer = plasma_->evaluate(
            QStringLiteral("var d = desktops().filter(function (d) { return d.screen === 0; })[0];\n"
                           "d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\nprint((%1));")
                .arg(expression),
            &error);
        if (!error.isEmpty()) qWarning("the shell refused a script: %s", qPrintable(error));
        return answer;
    }

    QString appendTo(const QString& fileName, const QByteArray& text)
    {
        QFile file(environment_.configHome() + QLatin1Char('/') + fileName);
        if (!file.open(QIODevice::Append) || file.write(text) != text.size()) return QStringLiteral("cannot write ") + file.fileName();
        return {};
    }

    // Restarts the shell after `change`, which edits its files while it is
    // not running; empty when the shell is back, else why not.
    template <typename Change>
    QString restartShellAfter(Change change)
    {
        plasma_->stopShell();
        const QString failure = change();
        if (!failure.isEmpty()) return failure;
        return plasma_->startShell() ? QString() : plasma_->failure();
    }

    // The image plugin's settings of the first screen stored as Plasma's own
    // settings dialog leaves them, which the shell reads when it starts.
    QString storeScreenSettings(const QList<std::pair<QByteArray, QByteArray>>& entries)
    {
        const QByteArray containment = shellSays(QStringLiteral("d.id")).toLatin1();
        if (containment.isEmpty()) return QStringLiteral("the shell named no containment for screen 0");
        return restartShellAfter([&] {
            // A group written again further down the file overrides it, as KConfig reads it.
            QByteArray group = "\n[Containments][" + containment + "][Wallpaper][org.kde.image][General]\n";
            for (const auto& [key, value] : entries) group += key + '=' + value + '\n';
            return appendTo(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc"), group);
        });
    }

    // Waits until the screen shows each colour at its point; empty when it
    // does, else what it shows.
    QString drawnMismatch(const QList<std::pair<QPoint, QRgb>>& expected) const
    {
        const QDeadlineTimer deadline(kDrawTimeoutMs);
        QStringList seen;
        do {
            seen.clear();
            const QImage screen = plasma_->grabScreen();
            bool all = !screen.isNull();
            for (const auto& [point, colour] : expected) {
                const bool shown = !screen.isNull() && near(screen.pixel(point), colour);
                all = all && shown;
                seen << QStringLiteral("%1,%2: %3 (not %4)")
                            .arg(point.x())
                            .arg(point.y())
                            .arg(screen.isNull() ? QStringLiteral("none") : QString::number(screen.pixel(point) & 0xffffff, 16),
                                 QString::number(colour & 0xffffff, 16));
            }
            if (all) return {};
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return QStringLiteral("the screen shows ") + seen.join(QStringLiteral("; "));
    }

    // Waits for a window whose title is not among `before`; its title, or empty.
    QString newWindow(const QStringList& before) const
    {
        const QDeadlineTimer deadline(kDrawTimeoutMs);
        do {
            for (const QString& title : plasma_->shownWindowTitles())
                if (!before.contains(title)) return title;
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return {};
    }

    ZarnTest::PrivateXServer& xServer() const { return *plasma_->xServer(); }

    // Changes the monitors as `changes` say (PrivateXServer::change) and
    // waits for the shell to take that in; empty when it did, else why not.
    QString changeMonitors(const QStringList& changes)
    {
        const QString failure = xServer().change(changes);
        return failure.isEmpty() ? shellFollowsMonitors() : failure;
    }

    // Every output on at its place, DUMMY0 the primary, as each case starts.
    QString restoreMonitors()
    {
        const QString failure = xServer().showAll();
        return failure.isEmpty() ? shellFollowsMonitors() : failure;
    }

    // How many screens Plasma 6's own wallpaper method answers for, the
    // way to count them where the shell refuses scripts.
    int screensWithWallpaper() const
    {
        int screens = 0;
        for (; screens < kOutputs.size(); ++screens) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                                               QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("wallpaper"));
            call << uint(screens);
            const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
            if (reply.type() != QDBusMessage::ReplyMessage) break;
            if (Platform::DesktopDBus::plainValue(reply.arguments().value(0)).toMap().isEmpty()) break;
        }
        return screens;
    }

    // Puts the monitors back as every case starts with them when it goes out of scope.
    auto monitorsRestoredAtEnd()
    {
        return qScopeGuard([this] {
            const QString failure = restoreMonitors();
            if (!failure.isEmpty()) qWarning("the monitors are not as before: %s", qPrintable(failure));
        });
    }

    // Waits until the shell has a desktop on each monitor shown and its
    // screen 0 is the primary (where it refuses scripts: as many screens as
    // monitors); empty when it does, else what it has.
    QString shellFollowsMonitors() const
    {
        QStringList places;
        QString primary;
        for (const ZarnTest::PrivateXServer::Monitor& monitor : xServer().monitors()) {
            places << QStringLiteral("%1,%2").arg(monitor.geometry.x()).arg(monitor.geometry.y());
            if (monitor.primary) primary = places.constLast();
        }
        std::sort(places.begin(), places.end());
        const QString expected = QStringLiteral("%1 %2 %3").arg(primary, places.join(QLatin1Char(' '))).arg(places.size());
        const QString script = QStringLiteral(
            "var places = [];\n"
            "for (var i = 0; i < screenCount; ++i) places.push(screenGeometry(i).x + ',' + screenGeometry(i).y);\n"
            "var shown = desktopsForActivity(currentActivity()).filter(function (d) { return d.screen >= 0; });\n"
            "print(places[0] + ' ' + places.sort().join(' ') + ' ' + shown.length);");
        const QDeadlineTimer deadline(kDrawTimeoutMs);
        QString shown;
        do {
            QString refused;
            shown = plasma_->evaluate(script, &refused);
            if (shown == expected) return {};
            if (!refused.isEmpty() && plasma6() && screensWithWallpaper() == places.size()) return {};
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return QStringLiteral("the shell shows \"%1\", not \"%2\"").arg(shown, expected);
    }

    // Where the output shows the middle of its desktop now.
    QPoint centreOf(const QString& output) const
    {
        for (const ZarnTest::PrivateXServer::Monitor& monitor : xServer().monitors())
            if (monitor.output == output) return monitor.geometry.center();
        qFatal("%s is not shown", qPrintable(output));
    }

    // `path` set through zarn's own service on what `target` means to a zarn
    // that has run on the test's display all along.
    QList<DisplayApplicationOutcome> applyAsZarn(const ZarnTest::QtClientScreens& screens, const QString& target, const QString& path)
    {
        return ZarnTest::applyAsZarn(backend_, screens, target, path);
    }

    // A Qt application on the test's display, which sees its monitors as they are now.
    std::unique_ptr<ZarnTest::QtClientScreens> startZarnScreens() const
    {
        auto screens = std::make_unique<ZarnTest::QtClientScreens>(xServer().environmentFor(environment_.processEnvironment()));
        if (!screens->failure().isEmpty()) qFatal("%s", qPrintable(screens->failure()));
        return screens;
    }

private slots:
    void initTestCase()
    {
        const QString root = qEnvironmentVariable("ZARN_PLASMA_ROOT");
        if (!root.isEmpty() && !QFile::exists(root + QStringLiteral("/usr/bin/plasmashell")))
            QSKIP(qPrintable(QStringLiteral("ZARN_PLASMA_ROOT names %1, which holds no Debian root with plasmashell: make one "
                                            "with scripts/debian13.sh and run this outside it")
                                 .arg(root)));
        plasma_ = std::make_unique<ZarnTest::HeadlessPlasma>(environment_.processEnvironment(), root);
        QVERIFY2(plasma_->startSession(ZarnTest::PrivateXServer::DummyMonitors{3, 3}), qPrintable(plasma_->failure()));
        qInfo("meets plasmashell %s%s", qPrintable(plasma_->shellVersion().toString()),
              root.isEmpty() ? "" : qPrintable(QStringLiteral(" of ") + root));
        // The backend talks to the session bus of this process: the shell's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", plasma_->busAddress().toUtf8());
        QVERIFY2(plasma_->startShell(), qPrintable(plasma_->failure()));
        backend_ = Platform::makeKdeBackend();
        pictures_ = environment_.cacheHome() + QStringLiteral("/ZarnWallpapers");
    }

    void cleanupTestCase()
    {
        if (!plasma_) return;
        plasma_->stop();
        const QList<qint64> left = plasma_->sessionProcesses();
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 process(es) of the shell's session outlived it").arg(left.size())));
    }

    // Only Image is written: the screen's other settings stay as stored, and
    // the shell draws the picture with them, centred on the ground they give.
    void setsReadsBackAndDrawsWithTheScreensSettings_data()
    {
        QTest::addColumn<QByteArray>("blur");
        QTest::addColumn<QRgb>("picture");
        QTest::addColumn<QRgb>("ground");
        QTest::newRow("centred on its colour") << QByteArray("false") << qRgb(0xe0, 0x60, 0x10) << kGround;
        QTest::newRow("centred on its blur") << QByteArray("true") << qRgb(0x10, 0x60, 0xe0) << qRgb(0x10, 0x60, 0xe0);
    }

    void setsReadsBackAndDrawsWithTheScreensSettings()
    {
        QFETCH(QByteArray, blur);
        QFETCH(QRgb, picture);
        QFETCH(QRgb, ground);
        const QString stored = storeScreenSettings({{"FillMode", "6"}, {"Color", "30,30,30"}, {"Blur", blur}});
        QVERIFY2(stored.isEmpty(), qPrintable(stored));
        const QString settings = QStringLiteral("[d.readConfig('FillMode'), d.readConfig('Color'), d.readConfig('Blur')].join(' ')");
        QCOMPARE(shellSays(settings), QStringLiteral("6 30,30,30 ") + QString::fromLatin1(blur));
        const Platform::DesktopPicture before = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(before.options.value(QStringLiteral("Color")), QStringLiteral("30,30,30"));

        const QString path = solidPicture(QStringLiteral("solid-") + QString::fromLatin1(blur), picture);
        Platform::waitFor(backend_->setPicture(screen_, path, before));

        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, before.options);
        QCOMPARE(shellSays(settings), QStringLiteral("6 30,30,30 ") + QString::fromLatin1(blur));
        QCOMPARE(shellSays(QStringLiteral("d.wallpaperPlugin + ' ' + d.readConfig('Image')")),
                 QStringLiteral("org.kde.image ") + fileUri(path));
        QList<std::pair<QPoint, QRgb>> drawn{{kCentre, picture}};
        for (const QPoint& point : kGroundPoints) drawn.append({point, ground});
        const QString mismatch = drawnMismatch(drawn);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // Settings that another desktop script wrote stay as stored too. Plasma
    // 6's own setWallpaper would write the shell's live copy of them back,
    // where a colour a script wrote as text is no colour ("invalid").
    void keepsSettingsAScriptStored()
    {
        QCOMPARE(shellSays(QStringLiteral("d.writeConfig('Color', '40,50,60'), d.writeConfig('FillMode', 1), 'ok'")), QStringLiteral("ok"));
        const Platform::DesktopPicture before = Platform::waitFor(backend_->currentPicture(screen_));
        const QString path = solidPicture(QStringLiteral("scripted"), qRgb(0x60, 0x60, 0xa0));
        Platform::waitFor(backend_->setPicture(screen_, path, before));
        QCOMPARE(shellSays(QStringLiteral("[d.readConfig('FillMode'), d.readConfig('Color')].join(' ')")), QStringLiteral("1 40,50,60"));
        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, before.options);
    }

    void switchesAnotherPluginToThePicture()
    {
        QCOMPARE(shellSays(QStringLiteral("d.wallpaperPlugin = 'org.kde.slideshow', 'ok'")), QStringLiteral("ok"));
        const Platform::DesktopPicture current = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(current.options.value(QStringLiteral("wallpaperPlugin")), QStringLiteral("org.kde.slideshow"));
        QCOMPARE(current.filePath, QString());

        const QRgb colour = qRgb(0x20, 0xc0, 0x40);
        const QString path = solidPicture(QStringLiteral("from-slideshow"), colour);
        Platform::waitFor(backend_->setPicture(screen_, path, current));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, path);
        QCOMPARE(shellSays(QStringLiteral("d.wallpaperPlugin")), QStringLiteral("org.kde.image"));
        const QString mismatch = drawnMismatch({{kCentre, colour}});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // A display is Plasma's screen at its place: a display where the shell
    // has no screen is refused, the shell's screens left as they were.
    void displayWhereTheShellHasNoScreenRefused_data()
    {
        QTest::addColumn<QRect>("place");
        QTest::newRow("below the monitors") << QRect(0, kHeight, kWidth, kHeight);
        QTest::newRow("across two monitors") << QRect(kWidth / 2, 0, kWidth, kHeight);
    }

    void displayWhereTheShellHasNoScreenRefused()
    {
        QFETCH(QRect, place);
        const QString shown = Platform::waitFor(backend_->currentPicture(screen_)).filePath;
        const DesktopScreen other{1, QStringLiteral("HDMI-1"), place};
        const QString path = solidPicture(QStringLiteral("other"), qRgb(0, 0x80, 0));
        const QString refused = QStringLiteral("Plasma has no screen where HDMI-1 is (%1x%2 at %3,%4).")
                                    .arg(place.width())
                                    .arg(place.height())
                                    .arg(place.x())
                                    .arg(place.y());
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(other, path, {})), refused);
        QCOMPARE(ZarnTest::failureOf(backend_->currentPicture(other)), refused);
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, shown);
    }

    // zarn's displays are the screens of a Qt application that runs on
    // while monitors come and go: Qt puts a monitor that comes back at the
    // end of its list and swaps a new primary with the first, while Plasma
    // numbers its screens anew, the primary first and the rest by output. Each picture lands on
    // the monitors meant, as the shell draws them, and on no other.
    void pictureLandsOnTheMonitorsMeant_data()
    {
        QTest::addColumn<QStringList>("changes");  // to the three monitors, with zarn running
        QTest::addColumn<QString>("target");       // "all", "main" or one display by its output
        QTest::addColumn<QStringList>("displays");  // zarn's displays then, in its order
        QTest::addColumn<QStringList>("showing");   // the monitors that show the picture after
        QTest::addColumn<QRgb>("colour");
        const QStringList all = kOutputs;
        const QStringList none;
        QTest::newRow("all displays") << none << QStringLiteral("all") << all << all << qRgb(0xc0, 0x30, 0x30);
        QTest::newRow("one chosen display") << none << QStringLiteral("DUMMY1") << all << QStringList{"DUMMY1"} << qRgb(0x30, 0xc0, 0x30);
        QTest::newRow("the main display after the primary moves")
            << QStringList{"primary DUMMY2"} << QStringLiteral("main") << QStringList{"DUMMY2", "DUMMY1", "DUMMY0"} << QStringList{"DUMMY2"}
            << qRgb(0x30, 0x30, 0xc0);
        QTest::newRow("a display turned off and on again")
            << QStringList{"off DUMMY1", "on DUMMY1"} << QStringLiteral("DUMMY1") << QStringList{"DUMMY0", "DUMMY2", "DUMMY1"}
            << QStringList{"DUMMY1"} << qRgb(0xc0, 0xc0, 0x30);
        QTest::newRow("the display after it, turned off and on again")
            << QStringList{"off DUMMY1", "on DUMMY1"} << QStringLiteral("DUMMY2") << QStringList{"DUMMY0", "DUMMY2", "DUMMY1"}
            << QStringList{"DUMMY2"} << qRgb(0xc0, 0x30, 0xc0);
        QTest::newRow("two monitors, all displays")
            << QStringList{"off DUMMY2"} << QStringLiteral("all") << QStringList{"DUMMY0", "DUMMY1"} << QStringList{"DUMMY0", "DUMMY1"}
            << qRgb(0x30, 0xc0, 0xc0);
    }

    void pictureLandsOnTheMonitorsMeant()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, target);
        QFETCH(QStringList, displays);
        QFETCH(QStringList, showing);
        QFETCH(QRgb, colour);
        const auto restoring = monitorsRestoredAtEnd();
        const std::unique_ptr<ZarnTest::QtClientScreens> zarn = startZarnScreens();
        const QString seen = zarn->seeThrough(xServer(), kOutputs, changes, displays);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
        const QString followed = shellFollowsMonitors();
        QVERIFY2(followed.isEmpty(), qPrintable(followed));

        const QString path = solidPicture(QString::fromLatin1(QTest::currentDataTag()), colour);
        const QList<DisplayApplicationOutcome> outcomes = applyAsZarn(*zarn, target, path);
        QCOMPARE(outcomes.size(), showing.size());
        for (const DisplayApplicationOutcome& outcome : outcomes) QVERIFY2(outcome.succeeded(), qPrintable(ZarnTest::outcomesText(outcomes)));
        QList<std::pair<QPoint, QRgb>> drawn;
        for (const QString& output : showing) drawn.append({centreOf(output), colour});
        const QString mismatch = drawnMismatch(drawn);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        const QImage screen = plasma_->grabScreen();
        for (const ZarnTest::PrivateXServer::Monitor& monitor : xServer().monitors()) {
            if (!showing.contains(monitor.output))
                QVERIFY2(!near(screen.pixel(monitor.geometry.center()), colour),
                         qPrintable(monitor.output + QStringLiteral(" shows it too")));
        }
    }

    // Nothing of the path can change what the script does.
    void hostilePathReadBackUnchanged()
    {
        const QString folder = QStringLiteral("it's \"q\" \\ back\nslash ${x} </script> \u2028 end");
        const QString path = solidPicture(folder, qRgb(0x10, 0x20, 0x30));
        Platform::waitFor(backend_->setPicture(screen_, path, {}));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, path);
        QCOMPARE(QUrl(shellSays(QStringLiteral("d.readConfig('Image')"))).toLocalFile(), path);
    }

    // Plasma 5 and 6 alike keep "Configure Desktop and Wallpaper" for locked
    // widgets unless the KIOSK key plasma/allow_configure_when_locked
    // forbids it; the picture follows.
    void lockedWidgets_data()
    {
        QTest::addColumn<bool>("forbidden");
        QTest::newRow("locked") << false;
        QTest::newRow("locked, configuring them forbidden") << true;
    }

    void lockedWidgets()
    {
        QFETCH(bool, forbidden);
        const QString kdeglobals = environment_.configHome() + QStringLiteral("/kdeglobals");
        const QString globalsBefore = ZarnTest::readTextFile(kdeglobals);
        const auto restoring = qScopeGuard([&] {
            QFile file(kdeglobals);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(globalsBefore.toUtf8()) < 0)
                qWarning("cannot restore %s", qPrintable(kdeglobals));
        });
        if (forbidden) {
            const QString restarted = restartShellAfter([&] {
                return appendTo(QStringLiteral("kdeglobals"), "\n[KDE Action Restrictions]\nplasma/allow_configure_when_locked=false\n");
            });
            QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        }
        const QString shown = Platform::waitFor(backend_->currentPicture(screen_)).filePath;
        // As the desktop's "Lock Widgets" does.
        QCOMPARE(shellSays(QStringLiteral("lockCorona(true), locked")), QStringLiteral("true"));
        const auto unlocking = qScopeGuard([this] { shellSays(QStringLiteral("lockCorona(false), locked")); });
        const QString path = solidPicture(QStringLiteral("locked-%1").arg(forbidden), qRgb(0x80, 0, 0x80));
        if (forbidden) {
            QCOMPARE(ZarnTest::failureOf(backend_->setPicture(screen_, path, {})),
                     QStringLiteral("Plasma refused the picture for DUMMY0: Widgets are locked"));
            QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, shown);
            // With two monitors each display is refused for that reason, which
            // they share without their names.
            const auto restoring = monitorsRestoredAtEnd();
            const QString changed = changeMonitors({QStringLiteral("off DUMMY2")});
            QVERIFY2(changed.isEmpty(), qPrintable(changed));
            const std::unique_ptr<ZarnTest::QtClientScreens> zarn = startZarnScreens();
            const QList<DisplayApplicationOutcome> outcomes = applyAsZarn(*zarn, QStringLiteral("all"), path);
            QCOMPARE(outcomes.size(), 2);
            for (const DisplayApplicationOutcome& outcome : outcomes) {
                QCOMPARE(outcome.errorDescription,
                         QStringLiteral("Plasma refused the picture for %1: Widgets are locked").arg(outcome.display.name));
                // What the user reads of displays that fail alike.
                QCOMPARE(outcome.errorCause, QStringLiteral("Widgets are locked"));
            }
            QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, shown);
            return;
        }
        Platform::waitFor(backend_->setPicture(screen_, path, {}));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, path);
        // The shell's own settings of the desktop and its wallpaper open too.
        const QStringList windows = plasma_->shownWindowTitles();
        QCOMPARE(shellSays(QStringLiteral("d.showConfigurationInterface(), 'asked'")), QStringLiteral("asked"));
        QVERIFY2(newWindow(windows).contains(QStringLiteral("Settings")), qPrintable(windows.join(QStringLiteral(", "))));
    }

    // Without Plasma's activity manager the shell reports no current
    // activity and no desktop on any screen, yet goes on drawing the desktops
    // its configuration keeps for each screen: the picture goes to that one.
    void noCurrentActivityStillADesktop()
    {
        const QString noActivity = QStringLiteral("00000000-0000-0000-0000-000000000000");
        const QString activity = QStringLiteral("print(currentActivity())");
        QList<qint64> managers;
        for (const qint64 pid : plasma_->sessionProcesses()) {
            // The kernel keeps 15 characters of a process's name.
            if (ZarnTest::readTextFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == QLatin1String("kactivitymanage"))
                managers << pid;
        }
        QCOMPARE(managers.size(), 1);
        const auto restarting = qScopeGuard([this, noActivity, activity] {
            // Asked for again, the bus starts it, and the shell follows.
            QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.kde.ActivityManager"),
                                                              QStringLiteral("/ActivityManager/Activities"),
                                                              QStringLiteral("org.kde.ActivityManager.Activities"),
                                                              QStringLiteral("CurrentActivity"));
            QDBusConnection::sessionBus().call(ask);
            const QString failure = shellFollowsMonitors();
            if (!failure.isEmpty()) qWarning("the shell has not got its activity back: %s", qPrintable(failure));
        });
        QCOMPARE(::kill(pid_t(managers.constFirst()), SIGTERM), 0);
        QTRY_COMPARE_WITH_TIMEOUT(plasma_->evaluate(activity), noActivity, kDrawTimeoutMs);

        const DesktopScreen second{1, QStringLiteral("DUMMY1"), QRect(kWidth, 0, kWidth, kHeight)};
        const QRgb colour = qRgb(0x90, 0x40, 0x10);
        const QString path = solidPicture(QStringLiteral("no-activity"), colour);
        Platform::waitFor(backend_->setPicture(second, path, {}));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(second)).filePath, path);
        const QString mismatch = drawnMismatch({{second.geometry.center(), colour}});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(plasma_->evaluate(activity), noActivity);
    }

    // A shell that does not answer, stopped while on the bus or not running,
    // fails every display with the first one's reason: the others are not
    // asked, so the user is told within one time-out.
    void unansweringShellFailsEveryDisplay_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped, on the bus") << true;
        QTest::newRow("not running") << false;
    }

    void unansweringShellFailsEveryDisplay()
    {
        QFETCH(bool, stopped);
        const std::unique_ptr<ZarnTest::QtClientScreens> zarn = startZarnScreens();
        const qint64 shell = plasma_->shellProcessId();
        QVERIFY(shell > 0);
        if (stopped)
            QCOMPARE(::kill(pid_t(shell), SIGSTOP), 0);
        else
            plasma_->stopShell();
        const auto resuming = qScopeGuard([this, stopped, shell] {
            if (stopped) ::kill(pid_t(shell), SIGCONT);
            const QString failure = stopped ? shellFollowsMonitors() : plasma_->startShell() ? QString() : plasma_->failure();
            if (!failure.isEmpty()) qWarning("the shell is not back: %s", qPrintable(failure));
        });
        const QString path = solidPicture(QStringLiteral("unanswered"), qRgb(0x10, 0x10, 0x90));
        const QList<DisplayApplicationOutcome> outcomes = applyAsZarn(*zarn, QStringLiteral("all"), path);
        QCOMPARE(outcomes.size(), kOutputs.size());
        const DisplayApplicationOutcome& first = outcomes.constFirst();
        const QString told = QStringLiteral("Plasma did not report the wallpaper of DUMMY0: ");
        QVERIFY2(first.errorDescription && first.errorDescription->startsWith(told), qPrintable(ZarnTest::outcomesText(outcomes)));
        QVERIFY(first.errorCause);
        for (const DisplayApplicationOutcome& outcome : outcomes.mid(1)) {
            QCOMPARE(outcome.errorDescription, QStringLiteral("Not tried after DUMMY0 failed: ") + *first.errorCause);
            QCOMPARE(outcome.errorCause, first.errorCause);
        }
    }

    // The shell refuses scripts when the administrator forbids them. Plasma 5
    // has no other way, so its words reach the user; Plasma 6's own wallpaper
    // methods take over, which take a screen by Plasma's number alone.
    void scriptsForbidden()
    {
        const Platform::DesktopPicture before = Platform::waitFor(backend_->currentPicture(screen_));
        const QString restarted = restartShellAfter(
            [&] { return appendTo(QStringLiteral("kdeglobals"), "\n[KDE Action Restrictions]\nplasma-desktop/scripting_console=false\n"); });
        QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        const QRgb colour = qRgb(0, 0xff, 0);
        const QString path = solidPicture(QStringLiteral("forbidden"), colour);
        if (!plasma6()) {
            QCOMPARE(ZarnTest::failureOf(backend_->setPicture(screen_, path, {})),
                     QStringLiteral("Plasma refused the picture for DUMMY0: Administrative policies prevent script execution"));
            return;
        }
        const Platform::DesktopPicture current = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(current.filePath, before.filePath);
        Platform::waitFor(backend_->setPicture(screen_, path, current));
        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, current.options);
        const QString mismatch = drawnMismatch({{kCentre, colour}});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        // Without scripts the shell does not tell where its screens are:
        // among three, only the primary one is known; of two, the other.
        const DesktopScreen second{1, QStringLiteral("DUMMY1"), QRect(kWidth, 0, kWidth, kHeight)};
        const QString unknown =
            QStringLiteral("Plasma runs no desktop scripts here, and without them it does not tell which of its screens is DUMMY1.");
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(second, path, {})), unknown);
        QCOMPARE(ZarnTest::failureOf(backend_->currentPicture(second)), unknown);
        const auto restoring = monitorsRestoredAtEnd();
        const QString changed = changeMonitors({QStringLiteral("off DUMMY2")});
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
        const QRgb secondColour = qRgb(0xff, 0, 0xff);
        const QString secondPath = solidPicture(QStringLiteral("forbidden-second"), secondColour);
        Platform::waitFor(backend_->setPicture(second, secondPath, {}));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(second)).filePath, secondPath);
        const QString drawn = drawnMismatch({{second.geometry.center(), secondColour}, {kCentre, colour}});
        QVERIFY2(drawn.isEmpty(), qPrintable(drawn));
    }

    // A shell that restarts is looked at again: here a stand-in for a Plasma
    // 6 shell that refuses scripts takes over the name, whose wallpaper
    // methods serve. After Plasma 5 the backend must notice the new version;
    // after Plasma 6 the version stays.
    void restartedShellLookedAtAgain()
    {
        plasma_->stopShell();
        ZarnTesting::Plasma6ShellStandIn plasma6{QList<ZarnTesting::Plasma6ShellStandIn::Screen>(1)};
        const auto disconnecting = qScopeGuard([&plasma6] {
            plasma6.stop();
            QDBusConnection::disconnectFromBus(kStandInConnection);
        });
        QVERIFY(plasma6.start(QDBusConnection::connectToBus(plasma_->busAddress(), kStandInConnection)));
        const QString path = solidPicture(QStringLiteral("plasma6"), qRgb(0, 0, 0xff));
        Platform::waitFor(backend_->setPicture(screen_, path, {}));
        QCOMPARE(plasma6.setWallpaperCalls().size(), 1);
        QCOMPARE(plasma6.screens().constFirst().settings.value(QStringLiteral("org.kde.image")).value(QStringLiteral("Image")),
                 QVariant(fileUri(path)));
    }
};

ZARN_TEST_GUILESS_MAIN(PlasmaShellBackendTest)
#include "tst_PlasmaShellBackend.moc"
