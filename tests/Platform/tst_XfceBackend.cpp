// The XFCE backend against a real xfconfd on the test session's bus, started
// here with private settings folders (so the machine's own settings are never
// read or written) and a system folder that locks one monitor's picture.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/Desktop/DesktopSupport.h"
#include "tests/support/BusDaemon.h"
#include "tests/support/DeadlineWait.h"
#include "tests/support/DesktopBackendTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/QtClientScreens.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZarnDisplayChoice.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using Platform::DesktopBackendError;
using Platform::DesktopScreen;

namespace {

const QString kXfconfd = QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd");
const QString kService = QStringLiteral("org.xfce.Xfconf");
const QString kChannel = QStringLiteral("xfce4-desktop");
const QString kTarget = QStringLiteral("HDMI-1");

QString lastImage(const QString& connector, int workspace)
{
    return QStringLiteral("/backdrop/screen0/monitor%1/workspace%2/last-image").arg(connector).arg(workspace);
}

QString imageStyle(const QString& connector, int workspace)
{
    return QStringLiteral("/backdrop/screen0/monitor%1/workspace%2/image-style").arg(connector).arg(workspace);
}

DesktopScreen screenFor(const QString& connector) { return {0, connector, QRect(0, 0, 1920, 1080)}; }

// xfconfd's answer to a call the test makes itself.
QList<QVariant> xfconf(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/xfce/Xfconf"), kService, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) qFatal("xfconfd %s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply.arguments();
}

void setXfconf(const QString& property, const QVariant& value)
{
    xfconf(QStringLiteral("SetProperty"), {kChannel, property, QVariant::fromValue(QDBusVariant(value))});
}

QVariantMap allProperties()
{
    const QList<QVariant> reply = xfconf(QStringLiteral("GetAllProperties"), {kChannel, QStringLiteral("/")});
    return Platform::DesktopDBus::plainValue(reply.constFirst()).toMap();
}

// A lock applies to the users it names; xfconfd has no "everybody".
QByteArray systemSettingsLocking(const QString& property, const QString& value)
{
    const passwd* user = getpwuid(getuid());
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"xfce4-desktop\" version=\"1.0\">\n";
    const QStringList names = property.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < names.size(); ++i) xml += "<property name=\"" + names.at(i).toUtf8() + "\" type=\"empty\">\n";
    xml += "<property name=\"" + names.constLast().toUtf8() + "\" type=\"string\" value=\"" + value.toUtf8()
         + "\" locked=\"" + QByteArray(user ? user->pw_name : "root") + "\"/>\n";
    for (qsizetype i = 0; i + 1 < names.size(); ++i) xml += "</property>\n";
    return xml + "</channel>\n";
}

}  // namespace

class XfceBackendTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    QProcess xfconfd_;
    QString pictures_;
    std::unique_ptr<Platform::DesktopBackend> backend_ = Platform::makeXfceBackend();

    QString picture(const QString& name) { return ZarnTest::writePicture(pictures_, name); }

    QProcessEnvironment xfdesktopEnvironment(const ZarnTest::PrivateXServer& display) const
    {
        QProcessEnvironment processEnvironment = display.environmentFor(environment_.processEnvironment());
        processEnvironment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        return processEnvironment;
    }

    // Starts xfdesktop on `display` in `xfdesktop` and waits for its first
    // backdrop on `output`; empty when it is up, else why not. Desktop
    // icons, which would cover parts of the picture, are turned off.
    QString startXfdesktop(QProcess& xfdesktop, const ZarnTest::PrivateXServer& display, const QString& output)
    {
        setXfconf(QStringLiteral("/desktop-icons/style"), 0);
        xfdesktop.setProcessEnvironment(xfdesktopEnvironment(display));
        xfdesktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ZarnTest::endWithTest(xfdesktop);
        xfdesktop.start(QStringLiteral("xfdesktop"), {QStringLiteral("--disable-wm-check")});
        if (!xfdesktop.waitForStarted()) return QStringLiteral("xfdesktop is missing: run scripts/install-deps.sh");
        // Up, as on a user's desktop. xfdesktop 4.18 stores a first picture of
        // its own; 4.20 stores none and draws a plain backdrop, which it puts
        // up as the root pixmap: it follows changes only to a backdrop it has
        // drawn.
        QDeadlineTimer deadline(20000);
        while (!allProperties().contains(lastImage(output, 0)) && !display.rootWindowHas("_XROOTPMAP_ID")) {
            if (deadline.hasExpired()) return QStringLiteral("xfdesktop drew no backdrop");
            QTest::qWait(100);
        }
        return {};
    }

    static QString shownOn(const ZarnTest::PrivateXServer& monitors, const ZarnTest::PrivateXServer::Monitor& monitor, QRgb colour)
    {
        return ZarnTest::mismatchOfSolidColour(monitors.grabScreen().copy(monitor.geometry), colour);
    }

    // xfdesktop redraws a whole monitor in software: seconds on a busy machine.
    static void waitUntilShown(const ZarnTest::PrivateXServer& monitors, const ZarnTest::PrivateXServer::Monitor& monitor, QRgb colour)
    {
        ZARN_TRY_VERIFY2_WITHIN(shownOn(monitors, monitor, colour).isEmpty(),
                                qPrintable(monitor.output + QStringLiteral(": ") + shownOn(monitors, monitor, colour)), 30000);
    }

    // xfdesktop 4.18 crashes when a picture comes while it still loads the
    // one before, as it does for each monitor it starts on or that comes
    // back. So the cases wait until every monitor has its first backdrop, then
    // put a tiny picture on each, which loads at once when a monitor returns.
    void showOnEveryMonitor(const ZarnTest::PrivateXServer& monitors, QRgb colour)
    {
        for (const ZarnTest::PrivateXServer::Monitor& monitor : monitors.monitors())
            ZARN_TRY_VERIFY2_WITHIN(!shownOn(monitors, monitor, qRgb(0, 0, 0)).isEmpty(),
                                    qPrintable(monitor.output + QStringLiteral(" stays black")), 30000);
        const QString path = pictures_ + QStringLiteral("/tiny-%1.png").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
        QVERIFY(ZarnTest::writeSolidPicture(path, QSize(16, 16), colour));
        for (const ZarnTest::PrivateXServer::Monitor& monitor : monitors.monitors()) {
            setXfconf(lastImage(monitor.output, 0), path);
            waitUntilShown(monitors, monitor, colour);
        }
    }

private slots:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "run inside scripts/with-test-session.sh");
        // Another xfconfd would hold somebody's real settings: never write to it.
        QVERIFY2(!bus.interface()->isServiceRegistered(kService), "an xfconfd already runs on this bus");
        QVERIFY2(QFile::exists(kXfconfd), "xfconfd is missing: run scripts/install-deps.sh");

        pictures_ = environment_.cacheHome() + QStringLiteral("/zarn/pictures");
        QVERIFY(QDir().mkpath(pictures_));
        const QString systemSettings = environment_.root() + QStringLiteral("/system-config");
        const QString channels = systemSettings + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
        QVERIFY(QDir().mkpath(channels));
        QFile locked(channels + QStringLiteral("/xfce4-desktop.xml"));
        QVERIFY(locked.open(QIODevice::WriteOnly));
        QVERIFY(locked.write(systemSettingsLocking(lastImage(QStringLiteral("LOCKED-1"), 0), QStringLiteral("/admin/choice.jpg"))) > 0);
        locked.close();

        QProcessEnvironment processEnvironment = environment_.processEnvironment();
        processEnvironment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemSettings);
        xfconfd_.setProcessEnvironment(processEnvironment);
        xfconfd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QDBusServiceWatcher watcher(kService, bus, QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        xfconfd_.start(kXfconfd, {});
        QVERIFY(xfconfd_.waitForStarted());
        QVERIFY(registered.wait(30000));
        QCOMPARE(qint64(bus.interface()->servicePid(kService).value()), xfconfd_.processId());
    }

    void cleanupTestCase()
    {
        xfconfd_.terminate();
        xfconfd_.waitForFinished();
    }

    void init() { xfconf(QStringLiteral("ResetProperty"), {kChannel, QStringLiteral("/backdrop"), true}); }

    void setsEveryWorkspaceOfItsMonitorOnly_data()
    {
        QTest::addColumn<QList<int>>("workspaces");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("two workspaces") << QList<int>{0, 1} << QStringLiteral("today.jpg");
        QTest::newRow("workspaces with a gap") << QList<int>{1, 3} << QStringLiteral("today.jpg");
        QTest::newRow("no workspace yet") << QList<int>{} << QStringLiteral("today.jpg");
        QTest::newRow("shell characters and a line break") << QList<int>{0, 1} << ZarnTest::kAwkwardFileName;
    }

    void setsEveryWorkspaceOfItsMonitorOnly()
    {
        QFETCH(QList<int>, workspaces);
        QFETCH(QString, fileName);
        for (const int workspace : workspaces) {
            setXfconf(lastImage(kTarget, workspace), QStringLiteral("/old/target-%1.jpg").arg(workspace));
            setXfconf(imageStyle(kTarget, workspace), workspace + 1);
        }
        // Neighbours, one of them sharing the target's name as a prefix.
        for (const QString& other : {QStringLiteral("HDMI-10"), QStringLiteral("DP-2")}) {
            for (const int workspace : {0, 1}) {
                setXfconf(lastImage(other, workspace), QStringLiteral("/old/%1-%2.jpg").arg(other).arg(workspace));
                setXfconf(imageStyle(other, workspace), 3);
            }
        }
        const QVariantMap before = allProperties();
        const QString path = picture(fileName);

        const Platform::DesktopPicture current = Platform::waitFor(backend_->currentPicture(screenFor(kTarget)));
        if (workspaces.isEmpty()) {
            QCOMPARE(current, Platform::DesktopPicture{});
        } else {
            const int first = workspaces.constFirst();
            QCOMPARE(current.filePath, QStringLiteral("/old/target-%1.jpg").arg(first));
            QCOMPARE(current.options, (QVariantMap{{QStringLiteral("image-style"), first + 1}}));
        }
        Platform::waitFor(backend_->setPicture(screenFor(kTarget), path, current));

        // Exactly the target's last-image values changed, or workspace 0's was made.
        QVariantMap expected = before;
        for (const int workspace : workspaces.isEmpty() ? QList<int>{0} : workspaces)
            expected.insert(lastImage(kTarget, workspace), path);
        QCOMPARE(allProperties(), expected);
        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screenFor(kTarget)));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, current.options);
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(pictures_ + QStringLiteral("/pwned")));
    }

    void eachMonitorGetsItsOwnPicture()
    {
        for (const QString& connector : {QStringLiteral("HDMI-1"), QStringLiteral("DP-2")}) {
            for (const int workspace : {0, 1}) setXfconf(lastImage(connector, workspace), QStringLiteral("/old.jpg"));
        }
        const QString left = picture(QStringLiteral("left.jpg"));
        const QString right = picture(QStringLiteral("right.jpg"));
        Platform::waitFor(backend_->setPicture(screenFor(QStringLiteral("HDMI-1")), left, {}));
        Platform::waitFor(backend_->setPicture(screenFor(QStringLiteral("DP-2")), right, {}));
        const QVariantMap properties = allProperties();
        for (const int workspace : {0, 1}) {
            QCOMPARE(properties.value(lastImage(QStringLiteral("HDMI-1"), workspace)).toString(), left);
            QCOMPARE(properties.value(lastImage(QStringLiteral("DP-2"), workspace)).toString(), right);
        }
    }

    void lockedPictureFailsWithTheReason()
    {
        const QString failure =
            ZarnTest::failureOf(backend_->setPicture(screenFor(QStringLiteral("LOCKED-1")), picture(QStringLiteral("today.jpg")), {}));
        QVERIFY2(failure.startsWith(QStringLiteral("XFCE refused the picture for LOCKED-1: Permission denied")),
                 qPrintable(failure));
        QCOMPARE(allProperties().value(lastImage(QStringLiteral("LOCKED-1"), 0)).toString(), QStringLiteral("/admin/choice.jpg"));
    }

    // xfdesktop draws what the backend writes, under the names it writes. Its
    // display's monitor is a real RandR output, which xfdesktop and Qt both
    // name by the output ("screen" on Xvfb).
    void xfdesktopDrawsThePictureSet()
    {
        const ZarnTest::PrivateXServer display(QSize(640, 480));
        QVERIFY2(display.isRunning(), qPrintable(display.failure()));
        QProcess xfdesktop;
        const auto stop = qScopeGuard([&] { ZarnTest::stopProcess(xfdesktop); });
        const DesktopScreen screen{0, QStringLiteral("screen"), QRect(QPoint(0, 0), display.size())};
        const QString started = startXfdesktop(xfdesktop, display, screen.connector);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QCOMPARE(Platform::waitFor(backend_->currentPicture(screen)).filePath,
                 allProperties().value(lastImage(screen.connector, 0)).toString());
        for (const QRgb colour : {qRgb(200, 30, 40), qRgb(20, 60, 210)}) {
            const QString path = pictures_ + QStringLiteral("/solid-%1.png").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
            QVERIFY(ZarnTest::writeSolidPicture(path, display.size(), colour));
            const Platform::DesktopPicture current = Platform::waitFor(backend_->currentPicture(screen));
            Platform::waitFor(backend_->setPicture(screen, path, current));
            QTRY_VERIFY2_WITH_TIMEOUT(ZarnTest::mismatchOfSolidColour(display.grabScreen(), colour).isEmpty(),
                                      qPrintable(ZarnTest::mismatchOfSolidColour(display.grabScreen(), colour)), 10000);
        }
        QCOMPARE(xfdesktop.state(), QProcess::Running);
        xfconf(QStringLiteral("ResetProperty"), {kChannel, QStringLiteral("/desktop-icons"), true});
    }

    // xfdesktop names its monitors by RandR output, as Qt does: the picture
    // lands on the monitor chosen, also after that monitor was turned off
    // and on again while zarn ran on, its list of displays in Qt's order
    // since then.
    void xfdesktopDrawsOnTheMonitorChosen_data()
    {
        QTest::addColumn<QStringList>("changes");  // to the three monitors, with zarn running
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("displays");  // zarn's displays then, in its order
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("one chosen display") << QStringList{} << QStringLiteral("DUMMY1")
                                            << QStringList{"DUMMY0", "DUMMY1", "DUMMY2"} << qRgb(200, 120, 30);
        QTest::newRow("a display turned off and on again")
            << QStringList{"off DUMMY1", "on DUMMY1"} << QStringLiteral("DUMMY1") << QStringList{"DUMMY0", "DUMMY2", "DUMMY1"}
            << qRgb(30, 120, 200);
    }

    void xfdesktopDrawsOnTheMonitorChosen()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, output);
        QFETCH(QStringList, displays);
        QFETCH(QRgb, colour);
        // Each case has its own monitors and xfdesktop: a second xfdesktop on
        // the same display stays black.
        ZarnTest::PrivateXServer monitors(ZarnTest::PrivateXServer::DummyMonitors{3, 3});
        QVERIFY2(monitors.isRunning(), qPrintable(monitors.failure()));
        QProcess xfdesktop;
        const auto stop = qScopeGuard([&] { ZarnTest::stopProcess(xfdesktop); });
        const QString started = startXfdesktop(xfdesktop, monitors, QStringLiteral("DUMMY0"));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QRgb before = qRgb(90, 90, 90);
        showOnEveryMonitor(monitors, before);
        if (QTest::currentTestFailed()) return;

        const ZarnTest::QtClientScreens zarn(monitors.environmentFor(environment_.processEnvironment()));
        QVERIFY2(zarn.failure().isEmpty(), qPrintable(zarn.failure()));
        const QStringList all{QStringLiteral("DUMMY0"), QStringLiteral("DUMMY1"), QStringLiteral("DUMMY2")};
        const QString seen = zarn.seeThrough(monitors, all, changes, displays);
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
        if (!changes.isEmpty()) {
            for (const ZarnTest::PrivateXServer::Monitor& monitor : monitors.monitors()) waitUntilShown(monitors, monitor, before);
            QTest::qWait(1000);  // for the tiny picture of the monitor that came back
        }

        const QString path = pictures_ + QStringLiteral("/monitor-%1.png").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
        QVERIFY(ZarnTest::writeSolidPicture(path, ZarnTest::PrivateXServer::kMonitorSize, colour));
        const QList<ZarnKit::DisplayApplicationOutcome> outcomes =
            ZarnTest::applyAsZarn(std::shared_ptr<Platform::DesktopBackend>(Platform::makeXfceBackend()), zarn, output, path);
        QCOMPARE(outcomes.size(), 1);
        QVERIFY2(outcomes.constFirst().succeeded(), qPrintable(ZarnTest::outcomesText(outcomes)));
        for (const ZarnTest::PrivateXServer::Monitor& monitor : monitors.monitors()) {
            if (monitor.output == output)
                waitUntilShown(monitors, monitor, colour);
            else
                QVERIFY2(!shownOn(monitors, monitor, colour).isEmpty(), qPrintable(monitor.output + QStringLiteral(" shows it too")));
        }
        QCOMPARE(xfdesktop.state(), QProcess::Running);
    }

    void screenWithoutConnectorIsRefused()
    {
        const QString failure = ZarnTest::failureOf(backend_->setPicture({1, QString(), QRect()}, picture(QStringLiteral("today.jpg")), {}));
        QCOMPARE(failure, QStringLiteral("XFCE names monitors by their connector, and display 2 has none."));
    }
};

ZARN_TEST_GUILESS_MAIN(XfceBackendTest)
#include "tst_XfceBackend.moc"
