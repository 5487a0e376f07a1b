// The KDE backend against Debian's real Plasma shell, plasmashell, run
// headless on a session bus and an X display of its own: what the shell's
// configuration then holds, and what it draws on the root window. The shell
// is this system's (Plasma 5.27 on Debian 12, 6.3 on Debian 13) or, with
// ZARN_PLASMA_ROOT naming a Debian 13 root made by scripts/debian13.sh, that
// root's (ctest's tst_PlasmaShellBackend_debian13), so that a Debian 12 build
// meets a real Plasma 6 too. The cases are the same for both versions; where
// the shells differ, the case says so.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "tests/support/DesktopBackendTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/HeadlessPlasma.h"
#include "tests/support/TestEnvironment.h"

#include "Plasma6ShellStandIn.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <utility>

using Platform::DesktopScreen;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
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

}  // namespace

class PlasmaShellBackendTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::HeadlessPlasma> plasma_;
    std::unique_ptr<Platform::DesktopBackend> backend_;
    QString pictures_;
    // Xvfb's one RandR output, Plasma's screen 0.
    const DesktopScreen screen_{0, QStringLiteral("screen"), QRect(0, 0, kWidth, kHeight)};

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

private slots:
    void initTestCase()
    {
        const QString root = qEnvironmentVariable("ZARN_PLASMA_ROOT");
        if (!root.isEmpty() && !QFile::exists(root + QStringLiteral("/usr/bin/plasmashell")))
            QSKIP(qPrintable(QStringLiteral("ZARN_PLASMA_ROOT names %1, which holds no Debian root with plasmashell: make one "
                                            "with scripts/debian13.sh and run this outside it")
                                 .arg(root)));
        plasma_ = std::make_unique<ZarnTest::HeadlessPlasma>(environment_.processEnvironment(), root);
        QVERIFY2(plasma_->startSession(kWidth, kHeight), qPrintable(plasma_->failure()));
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

    // The chosen display alone: a display the shell has no desktop on is
    // refused with the shell's screen left as it was.
    void displayWithoutDesktopRefused()
    {
        const QString shown = Platform::waitFor(backend_->currentPicture(screen_)).filePath;
        const DesktopScreen other{1, QStringLiteral("HDMI-1"), QRect(kWidth, 0, 1920, 1080)};
        const QString path = solidPicture(QStringLiteral("other"), qRgb(0, 0x80, 0));
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(other, path, {})), QStringLiteral("Plasma has no desktop on HDMI-1."));
        QCOMPARE(ZarnTest::failureOf(backend_->currentPicture(other)), QStringLiteral("Plasma has no desktop on HDMI-1."));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, shown);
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
                     QStringLiteral("Plasma refused the picture for screen: Widgets are locked"));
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

    // The shell refuses scripts when the administrator forbids them. Plasma 5
    // has no other way, so its words reach the user; Plasma 6's own wallpaper
    // methods take over, answering a screen it does not know with silence.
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
                     QStringLiteral("Plasma refused the picture for screen: Administrative policies prevent script execution"));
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

        const DesktopScreen other{1, QStringLiteral("HDMI-1"), QRect(kWidth, 0, 1920, 1080)};
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(other, path, {})), QStringLiteral("Plasma has no desktop on HDMI-1."));
        QCOMPARE(ZarnTest::failureOf(backend_->currentPicture(other)), QStringLiteral("Plasma has no desktop on HDMI-1."));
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
