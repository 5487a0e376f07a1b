// The real program in the test session: its tray icon in the tray host, its
// menu driven with the pointer and the keyboard, the wallpaper read back from
// the root window of both monitors, the settings window, quitting.
#include "CatalogueServer.h"
#include "JpegImage.h"

#include "tests/support/FreezableDisk.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/SessionWindows.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

using ZarnTest::embeddedIcon;
using ZarnTest::visibleWindow;
using ZarnTest::xdotool;

namespace {

constexpr int kTimeoutMs = 60000;
// zarn's quit takes at most 5 s from the signal; the rest is for a loaded machine.
constexpr int kQuitLimitMs = 8000;
const QByteArray kSecret = QByteArrayLiteral("Qm7vX2pL9sK4tR8wZ1nB6cD3fG5hJ0yE");

// Mean difference of the channels of two pictures at 32 by 18 samples.
double difference(const QImage& a, const QImage& b)
{
    const QImage x = a.scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int j = 0; j < 18; ++j) {
        for (int i = 0; i < 32; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (32 * 18 * 3);
}

// The served picture as it fills a monitor: scaled to cover, cropped about
// its centre.
QImage filling(const QImage& picture, QSize size)
{
    const QImage scaled = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                       size.height());
}

}  // namespace

class ZarnTrayTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment* environment_ = nullptr;
    ZarnTesting::CatalogueServer* server_ = nullptr;
    QProcess* zarn_ = nullptr;

    // Prints zarn's whole log and output (test messages are cut short).
    QByteArray failure() const
    {
        const QString text = QStringLiteral("zarn's log:\n") + environment_->zarnLog() + QStringLiteral("\nzarn's output:\n") +
                             QString::fromLocal8Bit(zarn_->readAllStandardError());
        std::fputs(qPrintable(text), stderr);
        return QByteArrayLiteral("zarn's log and output are above");
    }

    // Starts `server`, then zarn on it in `environment`, the X11 root window its desktop.
    void startZarn(QProcess& zarn, ZarnTest::TestEnvironment& environment, ZarnTesting::CatalogueServer& server)
    {
        const QString origin = server.start().toString();
        environment_ = &environment;
        server_ = &server;
        zarn_ = &zarn;
        QProcessEnvironment variables = environment.processEnvironment();
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), origin);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        // The X11 root window is the desktop backend.
        variables.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        zarn.setProcessEnvironment(variables);
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());
    }

    // startZarn(), then waits for its icon in the tray host.
    void startZarnInTray(QProcess& zarn, ZarnTest::TestEnvironment& environment, ZarnTesting::CatalogueServer& server,
                         QRect& icon)
    {
        startZarn(zarn, environment, server);
        std::optional<QRect> embedded;
        QTRY_VERIFY2_WITH_TIMEOUT((embedded = embeddedIcon(zarn.processId())).has_value(), failure(), kTimeoutMs);
        icon = *embedded;
    }

    int count(const QString& line) const { return environment_->zarnLog().count(QStringLiteral("]: %1\n").arg(line)); }

    // gdbus's arguments for `command` ("call", "introspect") on zarn's bus object, then `more`.
    static QStringList onZarnsObject(const QString& command, const QStringList& more = {})
    {
        return QStringList{command,
                           QStringLiteral("--session"),
                           QStringLiteral("--dest"),
                           QStringLiteral("com.tavelorn.zarn"),
                           QStringLiteral("--object-path"),
                           QStringLiteral("/com/tavelorn/zarn")} +
               more;
    }

    // Opens the tray menu with a click on the icon and waits for it to show.
    void openMenu(const QRect& icon)
    {
        const int opened = count(QStringLiteral("Scene is active"));
        xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()), QString::number(icon.center().y()),
                 QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Scene is active")) == opened + 1, failure(), kTimeoutMs);
        // The menu's own window is mapped (beside the icon and any open window) before keys go to it.
        QTRY_VERIFY2_WITH_TIMEOUT(menuShown(), failure(), kTimeoutMs);
    }

    std::optional<QRect> menuGeometry() const { return ZarnTest::menuGeometry(zarn_->processId()); }
    bool menuShown() const { return menuGeometry().has_value(); }

    // A click in the menu, `fromTop` pixels below its top (negative: above its bottom).
    void clickInMenu(int fromTop)
    {
        const QRect menu = *menuGeometry();
        const int y = fromTop >= 0 ? menu.top() + fromTop : menu.bottom() + fromTop;
        xdotool({QStringLiteral("mousemove"), QString::number(menu.left() + 40), QString::number(y),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    void keys(const QStringList& names)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names);
    }

private slots:
    void trayMenuSetsTodaysWallpaperOpensSettingsAndQuits()
    {
        ZarnTest::TestEnvironment environment;
        ZarnTesting::CatalogueServer server(kSecret);
        QProcess zarn;
        QRect icon;
        startZarnInTray(zarn, environment, server, icon);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(count(QStringLiteral("No tray host: showing the settings window")) == 0, failure());

        // The first row of the menu is "Set Today's Wallpaper".
        openMenu(icon);
        clickInMenu(14);
        QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("Wallpaper -?\\d+ applied to 2 display")).match(environment.zarnLog()).hasMatch(),
                                  failure(), kTimeoutMs);

        QList<ZarnTesting::CatalogueServer::RecordedRequest> images;
        for (const auto& recorded : server.requests())
            if (recorded.request.path.startsWith(QStringLiteral("/images/"))) images << recorded;
        QVERIFY2(!images.isEmpty(), failure());
        const auto& served = images.back().request;
        const qint64 id = served.captures.value(0, served.path.section(QLatin1Char('/'), 2, 2)).toLongLong();
        const QStringList size = served.query.queryItemValue(QStringLiteral("size")).split(QLatin1Char('x'));
        QCOMPARE(size.size(), 2);
        const QImage picture =
            QImage::fromData(ZarnTesting::generateJpeg(id, QSize(size[0].toInt(), size[1].toInt())), "JPEG");
        QVERIFY(!picture.isNull());

        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        for (QScreen* screen : screens) {
            const QRect area = screen->geometry();
            const QImage want = filling(picture, area.size());
            // Below the tray host's strip at the top.
            QTRY_VERIFY2_WITH_TIMEOUT(
                difference(screen->grabWindow(0, 0, 40, area.width(), area.height() - 40).toImage(),
                           want.copy(0, 40, area.width(), area.height() - 40)) < 12,
                qPrintable(screen->name() + QStringLiteral(" does not show today's picture. ") + failure()),
                kTimeoutMs);
        }

        // "Settings…" is the third row from the end (above "About" and "Quit").
        openMenu(icon);
        const int activeWithMenu = count(QStringLiteral("Scene is active"));
        keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
        std::optional<QRect> settings;
        QTRY_VERIFY2_WITH_TIMEOUT((settings = visibleWindow(zarn.processId(), QStringLiteral("Settings"))).has_value(),
                                  failure(), kTimeoutMs);
        QCOMPARE(settings->size(), QSize(840, 640));
        // The window becomes active once its content is built, which may be after it is mapped.
        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Scene is active")) == activeWithMenu + 1, failure(), kTimeoutMs);

        // "Quit" is the last row.
        openMenu(icon);
        clickInMenu(-12);
        QVERIFY2(zarn.waitForFinished(kTimeoutMs), failure());
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zarn.exitCode(), 0);
    }

    // A termination signal while a change waits for the catalogue: zarn ends
    // within its quit's bound, having said why.
    void quittingDuringAChangeEndsWithinTheBound()
    {
        ZarnTest::TestEnvironment environment;
        ZarnTesting::CatalogueServer server(kSecret);
        QProcess zarn;
        QRect icon;
        startZarnInTray(zarn, environment, server, icon);
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Started")) == 1, failure(), kTimeoutMs);

        // Every answer from now on comes a drop at a time.
        server.setFault(QStringLiteral("*"), ZarnTesting::CatalogueFault::trickled(64, std::chrono::milliseconds(200)));
        server.clearRequests();
        openMenu(icon);
        clickInMenu(14);
        QTRY_VERIFY2_WITH_TIMEOUT(!server.requests().isEmpty(), failure(), kTimeoutMs);
        QTest::qWait(500);

        zarn.terminate();
        QVERIFY2(QTest::qWaitFor([&] { return zarn.state() == QProcess::NotRunning; }, kQuitLimitMs), failure());
        QVERIFY2(count(QStringLiteral("Quitting on signal 15")) == 1, failure());
    }

    // On an X server without a tray host the settings window opens at launch
    // and says how to reach the menu.
    void withoutATrayHostTheSettingsWindowOpens()
    {
        const ZarnTest::PrivateXServer xvfb(QSize(1280, 1024));
        QVERIFY2(xvfb.isRunning(), qPrintable(xvfb.failure()));
        const QString display = xvfb.display();
        const QByteArray sessionDisplay = qgetenv("DISPLAY");
        const auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", sessionDisplay); });

        ZarnTest::TestEnvironment environment;
        ZarnTesting::CatalogueServer server(kSecret);
        const QString origin = server.start().toString();
        QProcess zarn;
        environment_ = &environment;
        zarn_ = &zarn;
        // The tools below and zarn itself talk to the bare server.
        qputenv("DISPLAY", display.toLatin1());
        QProcessEnvironment variables = environment.processEnvironment();
        variables.insert(QStringLiteral("DISPLAY"), display);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), origin);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        zarn.setProcessEnvironment(variables);
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());

        std::optional<QRect> settings;
        QTRY_VERIFY2_WITH_TIMEOUT((settings = visibleWindow(zarn.processId(), QStringLiteral("Settings"))).has_value(),
                                  failure(), kTimeoutMs);
        QCOMPARE(settings->size(), QSize(840, 640));
        QVERIFY2(count(QStringLiteral("No tray host: showing the settings window")) == 1, failure());
        QVERIFY2(!embeddedIcon(zarn.processId()), failure());

        zarn.terminate();
        QVERIFY2(zarn.waitForFinished(kTimeoutMs), failure());
        QCOMPARE(zarn.exitCode(), 0);
    }

    // A caches folder that cannot be made (a file where it belongs: modes
    // would not stop root) fails only what needs it. zarn starts, shows its
    // icon and its settings window, answers the shortcut call with an error
    // and keeps running; once the folder can be made, the next call is
    // answered with a picture.
    void anUnusableCachesFolderFailsOnlyTheCallsThatNeedIt()
    {
        ZarnTest::TestEnvironment environment;
        QVERIFY(QDir(environment.cacheHome()).removeRecursively());
        QFile blocker(environment.cacheHome());
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("not a folder") > 0);
        blocker.close();
        ZarnTesting::CatalogueServer server(kSecret);
        QProcess zarn;
        startZarn(zarn, environment, server);

        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Started")) == 1, failure(), kTimeoutMs);
        std::optional<QRect> icon;
        QTRY_VERIFY2_WITH_TIMEOUT((icon = embeddedIcon(zarn.processId())).has_value(), failure(), kTimeoutMs);

        // The settings window and its screens open without their caches.
        openMenu(*icon);
        const int activeWithMenu = count(QStringLiteral("Scene is active"));
        keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")});
        QTRY_VERIFY2_WITH_TIMEOUT(visibleWindow(zarn.processId(), QStringLiteral("Settings")).has_value(), failure(), kTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Scene is active")) == activeWithMenu + 1, failure(), kTimeoutMs);

        const auto randomWallpaper = [&] {
            QProcess gdbus;
            gdbus.start(QStringLiteral("gdbus"),
                        onZarnsObject(QStringLiteral("call"),
                                      {QStringLiteral("--timeout"), QStringLiteral("120"), QStringLiteral("--method"),
                                       QStringLiteral("com.tavelorn.zarn.Shortcuts.GetRandomWallpaper"), QStringLiteral("false"),
                                       QStringLiteral("{}")}));
            // The catalogue server lives in this process: its event loop runs while gdbus waits.
            const bool ended = QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, kTimeoutMs);
            const QString output = QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
            return std::pair(ended && gdbus.exitStatus() == QProcess::NormalExit ? gdbus.exitCode() : -1, output);
        };

        const auto [refused, error] = randomWallpaper();
        QVERIFY2(refused == 1, qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("com.tavelorn.zarn.Shortcuts.Error.")), qPrintable(error));
        QVERIFY2(zarn.state() == QProcess::Running, failure());

        QVERIFY(QFile::remove(environment.cacheHome()));
        const auto [answered, result] = randomWallpaper();
        QVERIFY2(answered == 0, qPrintable(result));
        QVERIFY2(result.contains(environment.cacheHome() + QStringLiteral("/zarn/shortcuts/")), qPrintable(result));

        zarn.terminate();
        QVERIFY2(zarn.waitForFinished(kTimeoutMs), failure());
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zarn.exitCode(), 0);
    }

    // A shortcut call whose result waits for a disk that does not answer
    // holds nothing else: zarn's bus object, which QtDBus serves on the GUI
    // thread, still answers, and the call ends once the disk answers again.
    void aResultWaitingForItsDiskLeavesTheGuiThreadFree()
    {
        ZarnTest::TestEnvironment environment;
        ZarnTesting::CatalogueServer server(kSecret);
        QProcess zarn;
        const QString results = environment.cacheHome() + QStringLiteral("/zarn/shortcuts");
        QVERIFY(QDir().mkpath(results));
        // Goes before zarn does: a process cannot end while it waits for a frozen disk.
        ZarnTest::FreezableDisk disk(results);
        if (!disk.isMounted()) QSKIP(qPrintable(disk.failure()));
        startZarn(zarn, environment, server);
        QTRY_VERIFY2_WITH_TIMEOUT(count(QStringLiteral("Started")) == 1, failure(), kTimeoutMs);

        const auto pictures = [&] {
            const auto requests = server.requests();
            return std::count_if(requests.begin(), requests.end(), [](const ZarnTesting::CatalogueServer::RecordedRequest& r) {
                return r.request.path.startsWith(QStringLiteral("/images/"));
            });
        };
        const auto picturesBefore = pictures();
        QVERIFY2(disk.freeze(), qPrintable(disk.failure()));
        QProcess call;
        call.start(QStringLiteral("gdbus"),
                   onZarnsObject(QStringLiteral("call"), {QStringLiteral("--timeout"), QStringLiteral("120"), QStringLiteral("--method"),
                                                          QStringLiteral("com.tavelorn.zarn.Shortcuts.GetTodayWallpaper")}));
        // The catalogue server lives in this process: its event loop runs meanwhile.
        QTRY_VERIFY2_WITH_TIMEOUT(pictures() > picturesBefore, failure(), kTimeoutMs);
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(500);
            QProcess introspect;
            introspect.start(QStringLiteral("gdbus"), onZarnsObject(QStringLiteral("introspect")));
            QVERIFY(QTest::qWaitFor([&] { return introspect.state() == QProcess::NotRunning; }, kTimeoutMs));
            QVERIFY2(introspect.exitCode() == 0, introspect.readAllStandardError().constData());
        }
        QCOMPARE(call.state(), QProcess::Running);

        QVERIFY2(disk.thaw(), qPrintable(disk.failure()));
        QVERIFY(QTest::qWaitFor([&] { return call.state() == QProcess::NotRunning; }, kTimeoutMs));
        const QString result = QString::fromUtf8(call.readAllStandardOutput() + call.readAllStandardError());
        QVERIFY2(call.exitCode() == 0 && result.contains(results + QLatin1Char('/')), qPrintable(result));

        zarn.terminate();
        QVERIFY2(zarn.waitForFinished(kTimeoutMs), failure());
        QCOMPARE(zarn.exitCode(), 0);
    }

    void failingSetUpStopsBeforeTheTrayIcon()
    {
        ZarnTest::TestEnvironment environment;
        QProcess probe;
        probe.setProcessEnvironment(environment.processEnvironment());
        probe.start(QStringLiteral(ZARN_STARTUP_PROBE), {QStringLiteral("the store is gone")});
        QVERIFY(probe.waitForStarted());
        QVERIFY(probe.waitForFinished(kTimeoutMs));
        const QString output = QString::fromLocal8Bit(probe.readAllStandardError());
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QVERIFY2(output.contains(QStringLiteral("Couldn't set up ZARN: the store is gone")), qPrintable(output));
        QVERIFY2(!environment.zarnLog().contains(QStringLiteral("]: Started\n")), qPrintable(environment.zarnLog()));
    }
};

ZARN_TEST_MAIN(ZarnTrayTest)
#include "tst_ZarnTray.moc"
