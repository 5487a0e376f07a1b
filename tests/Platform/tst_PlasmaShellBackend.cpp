// The KDE backend against Debian's real Plasma 5 shell, plasmashell, run
// headless on a session bus and an X display of its own: what the shell's
// configuration then holds, and what it draws on the root window.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "tests/support/DesktopBackendTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/HeadlessPlasma.h"
#include "tests/support/TestEnvironment.h"

#include "Plasma6ShellStandIn.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <memory>

using Platform::DesktopScreen;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kDrawTimeoutMs = 10000;
const QString kStandInConnection = QStringLiteral("plasma6-shell-standin");

QString fileUri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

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

    // A picture of one colour, in the folder zarn keeps its pictures in.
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

private slots:
    void initTestCase()
    {
        plasma_ = std::make_unique<ZarnTest::HeadlessPlasma>(environment_.processEnvironment());
        QVERIFY2(plasma_->startSession(kWidth, kHeight), qPrintable(plasma_->failure()));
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

    // Only Image is written: the colour set before stays; and the shell
    // draws the picture.
    void setsReadsBackAndDraws()
    {
        QCOMPARE(shellSays(QStringLiteral("d.writeConfig('Color', '30,30,30'), 'ok'")), QStringLiteral("ok"));
        const Platform::DesktopPicture before = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(before.options.value(QStringLiteral("Color")), QStringLiteral("30,30,30"));

        const QRgb colour = qRgb(0xe0, 0x60, 0x10);
        const QString path = solidPicture(QStringLiteral("solid"), colour);
        Platform::waitFor(backend_->setPicture(screen_, path, before));

        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screen_));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, before.options);
        QCOMPARE(shellSays(QStringLiteral("d.wallpaperPlugin + ' ' + d.readConfig('Image')")),
                 QStringLiteral("org.kde.image ") + fileUri(path));

        // Away from the panel along the bottom edge.
        const QList<QPoint> points{{kWidth / 4, kHeight / 4}, {kWidth / 2, kHeight / 2}, {kWidth * 3 / 4, kHeight / 3}};
        const QDeadlineTimer deadline(kDrawTimeoutMs);
        QList<std::optional<QRgb>> shown;
        do {
            shown.clear();
            const QImage screen = plasma_->grabScreen();
            for (const QPoint& point : points) shown.append(screen.isNull() ? std::nullopt : std::optional<QRgb>(screen.pixel(point)));
            if (std::all_of(shown.cbegin(), shown.cend(), [&](const auto& pixel) { return pixel == colour; })) return;
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        QStringList seen;
        for (const auto& pixel : shown) seen.append(pixel ? QString::number(*pixel & 0xffffff, 16) : QStringLiteral("none"));
        QFAIL(qPrintable(QStringLiteral("the screen shows %1, not %2").arg(seen.join(QLatin1Char(' ')), QString::number(colour & 0xffffff, 16))));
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

    void lockedWidgetsRefused()
    {
        const QString shown = Platform::waitFor(backend_->currentPicture(screen_)).filePath;
        QCOMPARE(shellSays(QStringLiteral("d.locked = true, d.locked")), QStringLiteral("true"));
        const auto unlocking = qScopeGuard([this] { shellSays(QStringLiteral("d.locked = false")); });
        const QString path = solidPicture(QStringLiteral("locked"), qRgb(0x80, 0, 0x80));
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(screen_, path, {})),
                 QStringLiteral("Plasma refused the picture for screen: Widgets are locked"));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen_)).filePath, shown);
    }

    // A shell that restarts is looked at again: here Plasma 6's methods take
    // over the name.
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
        QVERIFY(plasma6.evaluatedScripts().isEmpty());
    }

    // The shell refuses scripts when the administrator forbids them; its
    // words reach the user, after the backend looked at the new shell.
    void scriptRefusalInShellsWords()
    {
        QFile kdeglobals(environment_.configHome() + QStringLiteral("/kdeglobals"));
        QVERIFY(kdeglobals.open(QIODevice::Append));
        kdeglobals.write("[KDE Action Restrictions]\nplasma-desktop/scripting_console=false\n");
        kdeglobals.close();
        QVERIFY2(plasma_->startShell(), qPrintable(plasma_->failure()));
        const QString path = solidPicture(QStringLiteral("forbidden"), qRgb(0, 0xff, 0));
        QCOMPARE(ZarnTest::failureOf(backend_->setPicture(screen_, path, {})),
                 QStringLiteral("Plasma refused the picture for screen: Administrative policies prevent script execution"));
    }
};

ZARN_TEST_GUILESS_MAIN(PlasmaShellBackendTest)
#include "tst_PlasmaShellBackend.moc"
