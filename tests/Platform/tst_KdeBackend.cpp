// The KDE backend against a stand-in for a Plasma 6 shell that refuses scripts
// (testing/plasma6-shell-standin) on the test session's bus, served on a
// connection of its own so that every call crosses the bus daemon as it does
// with plasmashell. The real shells (tst_PlasmaShellBackend) show the rest;
// these are what they cannot show here: two screens (Xvfb has one output), a
// shell that accepts a picture and goes on showing the old one, and no shell.
#include "Platform/Await.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "tests/support/DesktopBackendTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include "Plasma6ShellStandIn.h"

#include <QDBusContext>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>

#include <optional>

using Platform::DesktopBackendError;
using Platform::DesktopScreen;
using StandIn = ZarnTesting::Plasma6ShellStandIn;

namespace {

const QString kImage = QStringLiteral("org.kde.image");
const QString kStandInConnection = QStringLiteral("plasma6-shell-standin");

QString fileUri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

StandIn::Screen imageScreen(const QString& picture, const QVariantMap& options)
{
    StandIn::Screen screen;
    QVariantMap settings = options;
    settings.insert(QStringLiteral("Image"), fileUri(picture));
    screen.settings.insert(kImage, settings);
    return screen;
}

const QString kSilentConnection = QStringLiteral("silent-plasma-shell");

// A shell that takes every script and never answers.
class SilentShell : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")

public:
    int calls = 0;

public slots:
    QString evaluateScript(const QString&)
    {
        ++calls;
        setDelayedReply(true);
        return {};
    }
};

DesktopScreen screenAt(int index)
{
    return {index, index == 0 ? QStringLiteral("DP-1") : QStringLiteral("HDMI-A-1"), QRect(index * 1920, 0, 1920, 1080)};
}

}  // namespace

class KdeBackendTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    QString pictures_;
    std::unique_ptr<StandIn> shell_;
    std::unique_ptr<Platform::DesktopBackend> backend_ = Platform::makeKdeBackend();

    QString picture(const QString& name) { return ZarnTest::writePicture(pictures_, name); }

    // Left: scaled and cropped on a grey ground; right: centred.
    const QVariantMap leftOptions_{{QStringLiteral("FillMode"), QStringLiteral("2")},
                                   {QStringLiteral("Color"), QStringLiteral("30,30,30")}};
    const QVariantMap rightOptions_{{QStringLiteral("FillMode"), QStringLiteral("6")}};

private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside scripts/with-test-session.sh");
        pictures_ = environment_.cacheHome() + QStringLiteral("/zarn/pictures");
        QVERIFY(QDir().mkpath(pictures_));
    }

    void init()
    {
        shell_ = std::make_unique<StandIn>(QList<StandIn::Screen>{imageScreen(QStringLiteral("/old/left.jpg"), leftOptions_),
                                                                  imageScreen(QStringLiteral("/old/right.jpg"), rightOptions_)});
        QVERIFY(shell_->start(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStandInConnection)));
    }

    void cleanup()
    {
        shell_.reset();
        QDBusConnection::disconnectFromBus(kStandInConnection);
    }

    void setsPictureOnItsScreenOnly_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("first screen") << 0 << QStringLiteral("today.jpg");
        QTest::newRow("second screen") << 1 << QStringLiteral("today.jpg");
        QTest::newRow("shell and script characters") << 1 << ZarnTest::kAwkwardFileName;
    }

    void setsPictureOnItsScreenOnly()
    {
        QFETCH(int, index);
        QFETCH(QString, fileName);
        const QString path = picture(fileName);
        const QList<StandIn::Screen> before = shell_->screens();
        const DesktopScreen screen = screenAt(index);

        const Platform::DesktopPicture current = Platform::waitFor(backend_->currentPicture(screen));
        Platform::waitFor(backend_->setPicture(screen, path, current));

        // The script refused, one call, the picture's URI as an argument, nothing else sent.
        QVERIFY(!shell_->evaluatedScripts().isEmpty());
        QCOMPARE(shell_->setWallpaperCalls().size(), 1);
        const StandIn::SetWallpaperCall call = shell_->setWallpaperCalls().constFirst();
        QCOMPARE(call.plugin, kImage);
        QCOMPARE(call.screen, uint(index));
        QCOMPARE(call.parameters, (QVariantMap{{QStringLiteral("Image"), fileUri(path)}}));

        // The screen shows exactly that file with its options kept; the other is untouched.
        const Platform::DesktopPicture after = Platform::waitFor(backend_->currentPicture(screen));
        QCOMPARE(after.filePath, path);
        QCOMPARE(after.options, current.options);
        QCOMPARE(shell_->screens().at(1 - index).settings, before.at(1 - index).settings);
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(pictures_ + QStringLiteral("/pwned")));
    }

    // A failure of this screen alone: the next screen would still be asked.
    void readBackShowingTheOldPictureFails()
    {
        shell_->setAcceptsWithoutChange(true);
        const QString path = picture(QStringLiteral("today.jpg"));
        const auto error = ZarnTest::errorOf(backend_->setPicture(screenAt(1), path, {}));
        QVERIFY(error);
        QCOMPARE(error->localizedDescription(), QStringLiteral("Plasma accepted the picture for HDMI-A-1, but still shows “/old/right.jpg”."));
        QCOMPARE(error->cause(), QStringLiteral("Plasma accepted the picture, but still shows “/old/right.jpg”."));
        QCOMPARE(error->reach(), DesktopBackendError::Reach::display);
        QCOMPARE(shell_->setWallpaperCalls().size(), 1);
    }

    // No shell on the bus: a failure of the whole desktop, its cause the bus's own words.
    void shellNotRunningFails()
    {
        shell_->stop();
        const auto error = ZarnTest::errorOf(backend_->setPicture(screenAt(0), picture(QStringLiteral("today.jpg")), {}));
        QVERIFY(error);
        const QString failure = error->localizedDescription();
        QVERIFY2(failure.startsWith(QStringLiteral("Plasma refused the picture for DP-1: ")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("org.kde.plasmashell")), qPrintable(failure));
        QCOMPARE(QStringLiteral("Plasma refused the picture for DP-1: ") + error->cause(), failure);
        QCOMPARE(error->reach(), DesktopBackendError::Reach::desktop);
    }

    // A shell that takes the call and leaves the bus without answering: the
    // bus says so at once, the same "no reply" as after a time-out.
    void shellGoneWithoutAnsweringFails()
    {
        shell_->stop();
        SilentShell silent;
        std::optional<QDBusConnection> connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kSilentConnection);
        QVERIFY(connection->registerObject(QStringLiteral("/PlasmaShell"), &silent, QDBusConnection::ExportAllSlots));
        QVERIFY(connection->registerService(QStringLiteral("org.kde.plasmashell")));

        QCoro::Task<Platform::DesktopPicture> reading = backend_->currentPicture(screenAt(0));
        QTRY_COMPARE(silent.calls, 1);
        // The last handle goes, and with it the connection.
        connection.reset();
        QDBusConnection::disconnectFromBus(kSilentConnection);
        const auto error = ZarnTest::errorOf(std::move(reading));
        QVERIFY(error);
        QCOMPARE(error->reach(), DesktopBackendError::Reach::desktop);
        const QString failure = error->localizedDescription();
        const QString prefix = QStringLiteral("Plasma did not report the wallpaper of DP-1: ");
        QVERIFY2(failure.startsWith(prefix + error->cause().left(30)), qPrintable(failure));
        QVERIFY2(!error->cause().contains(QStringLiteral("DP-1")), qPrintable(error->cause()));
    }
};

ZARN_TEST_GUILESS_MAIN(KdeBackendTest)
#include "tst_KdeBackend.moc"
