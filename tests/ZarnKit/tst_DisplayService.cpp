// The display service over made-up screen lists and over the test session's
// X server (one wide screen split into the monitors ZARN-LEFT and ZARN-RIGHT).
#include "ZarnKit/Mac/DisplayService.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>

#include <cstdio>

using namespace ZarnKit;
using Platform::Screen;
using ZarnTest::FixedScreens;

namespace {

using Screens = std::vector<Screen>;

// Set in the environment of the child process that lists its displays.
constexpr char kListDisplaysVariable[] = "ZARN_TEST_LIST_DISPLAYS";

// With an empty model the manufacturer stays empty too, so monitor(name, {}, {}) stands for a
// screen without EDID facts. A caller that wants a serial number but no model has to fill in the
// manufacturer itself.
Screen monitor(QString connector, QString model, QString serialNumber, QSizeF points = {1920, 1080}, double ratio = 1)
{
    Screen screen;
    screen.frame = QRectF(QPointF(0, 0), points);
    screen.devicePixelRatio = ratio;
    screen.connector = std::move(connector);
    // Must come before the next line, which moves the model away.
    if (!model.isEmpty()) screen.manufacturer = QStringLiteral("DEL");
    screen.model = std::move(model);
    screen.serialNumber = std::move(serialNumber);
    return screen;
}

// A screen the platform gives neither a connector nor EDID facts.
Screen anonymous(QSizeF points)
{
    // The frame is filled in so that such a screen is passed over for lack of an identity, not for
    // lack of a size.
    Screen screen;
    screen.frame = QRectF(QPointF(0, 0), points);
    return screen;
}

// value() throws when the screen has no descriptor, so a nameless screen passed here by mistake
// ends in an exception, not in undefined behaviour.
QString idOf(const Screen& screen) { return DisplayService::descriptor(screen).value().id; }

// One "id name" line per display, in list order. Parent and child process both print through this
// function, so their lists can be compared as plain text.
QString listing(const QList<DisplayDescriptor>& displays)
{
    QString text;
    for (const auto& display : displays) text += display.id + QLatin1Char(' ') + display.name + QLatin1Char('\n');
    return text;
}

}  // namespace

// Lets QtTest carry these types in data columns. The declarations belong at global scope, after
// the unnamed namespace that defines the alias.
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)

class DisplayServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Each row checks the pixel-size form on points times ratio and the screen form.
    void fittingRule_data()
    {
        // The expected texts follow a box of 3840x2160, turned to 2160x3840 for portrait. A size
        // that fits is kept and never enlarged; a larger one is scaled by the smaller of the two
        // edge ratios, so its shape is kept.
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("fits already") << QSizeF(2880, 1864) << 1.0 << "2880x1864";
        QTest::newRow("16:9 down to the box") << QSizeF(5120, 2880) << 1.0 << "3840x2160";
        // The edges ask for 3840/5120 = 0.75 and 2160/3200 = 0.675. The smaller wins, and 5120 x
        // 0.675 = 3456.
        QTest::newRow("16:10, the short edge binds") << QSizeF(5120, 3200) << 1.0 << "3456x2160";
        QTest::newRow("ultra-wide, the long edge binds") << QSizeF(5120, 2160) << 1.0 << "3840x1620";
        QTest::newRow("portrait box") << QSizeF(2160, 3840) << 1.0 << "2160x3840";
        QTest::newRow("portrait, the short edge binds") << QSizeF(2400, 3840) << 1.0 << "2160x3456";
        // The short edge binds by a hair: 2160/2251 is about 0.9596 against 3840/4001 at about
        // 0.9598, so the width becomes 3839.25 and rounds to 3839.
        QTest::newRow("just over the box") << QSizeF(4001, 2251) << 1.0 << "3839x2160";
        QTest::newRow("empty") << QSizeF(0, 0) << 1.0 << "0x0";
        // The factor is 0.5 and the height 2158.5. Rounding half to even would give 2158.
        QTest::newRow("half away from zero, not to even") << QSizeF(7680, 4317) << 1.0 << "3840x2159";
        // Scaled to device pixels first, 1080x1920 becomes 2160x3840, which just fills the
        // portrait box.
        QTest::newRow("portrait screen at scale 2") << QSizeF(1080, 1920) << 2.0 << "2160x3840";
        QTest::newRow("fractional scale") << QSizeF(1280, 720) << 1.5 << "1920x1080";
    }

    void fittingRule()
    {
        QFETCH(QSizeF, points);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QCOMPARE(DisplayService::targetResolution(points * ratio), text);
        // The screen form gets points and ratio separately and must multiply them itself to arrive
        // at the same text.
        QCOMPARE(DisplayService::targetResolution(monitor(QStringLiteral("DP-1"), {}, {}, points, ratio)), text);
    }

    // What each target means over a list of screens: the screens it resolves
    // to (by connector), their names, the error text, and the size text.
    void resolve_data()
    {
        // Rows for resolve(). An empty error means the target resolves, possibly to no display; an
        // empty resolution means that no size is available.
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QStringList>("connectors");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("resolution");

        // In device pixels the laptop is 2880x1864, which fits the box, and the studio 5120x2880,
        // which shrinks to 3840x2160. The different results show whose size was used. The twin has
        // the studio's model name but another serial number.
        const Screen laptop = monitor(QStringLiteral("eDP-1"), {}, {}, {1440, 932}, 2);
        const Screen studio = monitor(QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"), QStringLiteral("7XK1"), {2560, 1440}, 2);
        const Screen twin = monitor(QStringLiteral("DP-2"), QStringLiteral("DELL U2720Q"), QStringLiteral("7XK2"));
        const QString noDisplays = QStringLiteral("No displays are currently available.");
        const auto all = DisplayTarget::allDisplays();
        const auto main = DisplayTarget::mainDisplay();

        // The size text is the laptop's, the first in the list, though the studio would give the
        // larger 3840x2160.
        QTest::newRow("all displays, primary first") << Screens{laptop, studio} << all << QStringList{"eDP-1", "DP-1"}
                                                     << QStringList{"eDP-1", "DELL U2720Q"} << QString() << "2880x1864";
        QTest::newRow("all displays skip a screen nothing identifies")
            << Screens{anonymous({800, 600}), studio} << all << QStringList{"DP-1"} << QStringList{"DELL U2720Q"} << QString()
            << "3840x2160";
        // Screens exist but none can be named, so the result is empty without an error. The
        // main-display row below differs: there the same kind of screen gives noDisplays.
        QTest::newRow("all displays, none identifiable") << Screens{anonymous({800, 600})} << all << QStringList{}
                                                         << QStringList{} << QString() << QString();
        QTest::newRow("main display is the primary") << Screens{laptop, studio} << main << QStringList{"eDP-1"}
                                                     << QStringList{"eDP-1"} << QString() << "2880x1864";
        // The studio is not taken as a substitute: the main display is the first screen, and when
        // that one has no identity the target fails.
        QTest::newRow("main display nothing identifies")
            << Screens{anonymous({800, 600}), studio} << main << QStringList{} << QStringList{} << noDisplays << QString();

        // Moved to another connector: the serial keeps its id, the name is new.
        Screen moved = monitor(QStringLiteral("HDMI-1"), {}, QStringLiteral("PANEL-0042"));
        // monitor() set no manufacturer because the model is empty. The missing model also makes
        // the connector serve as the name, so a change of connector becomes a change of name.
        moved.manufacturer = QStringLiteral("ACR");
        Screen movedBack = moved;
        movedBack.connector = QStringLiteral("DP-3");
        // The id is computed while the monitor is on HDMI-1 and then looked up with it on DP-3. It
        // matches through the serial number, and the stored name "HDMI-1" gives way to "DP-3".
        QTest::newRow("display found by id carries its new name")
            << Screens{laptop, movedBack} << DisplayTarget::display(idOf(moved), QStringLiteral("HDMI-1"))
            << QStringList{"DP-3"} << QStringList{"DP-3"} << QString() << "1920x1080";
        QTest::newRow("same names told apart by id")
            << Screens{studio, twin} << DisplayTarget::display(idOf(twin), QStringLiteral("DELL U2720Q"))
            << QStringList{"DP-2"} << QStringList{"DELL U2720Q"} << QString() << "1920x1080";
        // The twin is not in this list. The studio has the same model name, but that is no match,
        // and the error quotes the name stored in the target.
        QTest::newRow("disconnected display")
            << Screens{laptop, studio} << DisplayTarget::display(idOf(twin), QStringLiteral("Studio Display"))
            << QStringList{} << QStringList{} << "Studio Display is disconnected. Reconnect it or choose another display."
            << QString();
        QTest::newRow("no screens, all") << Screens{} << all << QStringList{} << QStringList{} << noDisplays << QString();
        QTest::newRow("no screens, main") << Screens{} << main << QStringList{} << QStringList{} << noDisplays << QString();
        // With no screens at all, the missing display is reported as noDisplays, not as
        // disconnected.
        QTest::newRow("no screens, one display") << Screens{} << DisplayTarget::display(idOf(studio), QStringLiteral("DELL U2720Q"))
                                                 << QStringList{} << QStringList{} << noDisplays << QString();
    }

    void resolve()
    {
        QFETCH(Screens, screens);
        QFETCH(DisplayTarget, target);
        QFETCH(QStringList, connectors);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        QFETCH(QString, resolution);
        const FixedScreens source(screens);
        const DisplayService service(source);

        QStringList actualConnectors, actualNames;
        QString actualError;
        // resolve() reports failure by throwing, which leaves both lists empty and fills the
        // error. All three are compared afterwards, so a row pins the success and the failure side
        // together.
        try {
            for (const ResolvedDisplay& resolved : service.resolve(target)) {
                actualConnectors << resolved.screen.connector;
                actualNames << resolved.descriptor.name;
                // QCOMPARE wants the same type on both sides, and descriptor() returns an
                // optional.
                QCOMPARE(std::optional(resolved.descriptor), DisplayService::descriptor(resolved.screen));
                // The index counts in the original list, skipped screens included. When the
                // nameless screen comes first, the studio has index 1 although it is the first
                // display resolved.
                QCOMPARE(screens.at(resolved.index).connector, resolved.screen.connector);
            }
        } catch (const DisplayServiceError& thrown) {
            actualError = thrown.localizedDescription();
        }
        QCOMPARE(actualError, error);
        QCOMPARE(actualConnectors, connectors);
        QCOMPARE(actualNames, names);
        // Stands outside the try block on purpose of the contract: where resolve() throws,
        // targetResolution() must return an empty optional instead.
        QCOMPARE(service.targetResolution(target).value_or(QString()), resolution);
    }

    void errorDescriptions()
    {
        // The name is quoted and the quotes inside it are escaped, so DELL "U" comes out as "DELL
        // \"U\"". An error without a name, as below, has no parentheses.
        QCOMPARE(DisplayServiceError::displayDisconnected(QStringLiteral("DELL \"U\"")).describe(),
                 QStringLiteral("displayDisconnected(\"DELL \\\"U\\\"\")"));
        QCOMPARE(DisplayServiceError::noDisplays().describe(), QStringLiteral("noDisplays"));
    }

    void availableDisplaysInOrder()
    {
        // The nameless screen sits in the middle, so leaving it out must not disturb the order of
        // its neighbours.
        const FixedScreens source({monitor(QStringLiteral("eDP-1"), {}, {}), anonymous({800, 600}),
                                   monitor(QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"), QStringLiteral("7XK1"))});
        const auto displays = DisplayService(source).availableDisplays();
        QCOMPARE(displays.size(), 2);
        QCOMPARE(displays[0].name, QStringLiteral("eDP-1"));
        QCOMPARE(displays[1].name, QStringLiteral("DELL U2720Q"));
        // Unlike resolve(), listing the displays of an empty desktop is no error.
        QVERIFY(DisplayService(FixedScreens({})).availableDisplays().isEmpty());
    }

    // Whether two screens are taken for the same monitor.
    void identity_data()
    {
        QTest::addColumn<Screen>("a");
        QTest::addColumn<Screen>("b");
        QTest::addColumn<bool>("same");
        const QString model = QStringLiteral("DELL P2419H");
        // Without serial numbers the connector has to tell twins apart, so it is part of the
        // identity.
        QTest::newRow("identical monitors without serials on two connectors")
            << monitor(QStringLiteral("DP-1"), model, {}) << monitor(QStringLiteral("DP-2"), model, {}) << false;
        // Once there is a serial number the connector no longer counts, and the monitor keeps its
        // id when plugged in elsewhere.
        QTest::newRow("monitor with a serial on another connector")
            << monitor(QStringLiteral("DP-1"), model, QStringLiteral("CN0A1")) << monitor(QStringLiteral("HDMI-1"), model, QStringLiteral("CN0A1"))
            << true;
        QTest::newRow("same model, other serial")
            << monitor(QStringLiteral("DP-1"), model, QStringLiteral("CN0A1")) << monitor(QStringLiteral("DP-1"), model, QStringLiteral("CN0A2"))
            << false;
        // Size and scale differ here but are not part of the identity, so a change of display mode
        // does not orphan a stored target.
        QTest::newRow("without serial, reconnected to its connector")
            << monitor(QStringLiteral("DP-1"), model, {}) << monitor(QStringLiteral("DP-1"), model, {}, {1280, 720}, 2) << true;
        // The facts are kept apart, not run together.
        QTest::newRow("a fact's text moved into the next") << monitor(QStringLiteral("DP-1"), QStringLiteral("AB"), QStringLiteral("C"))
                                                           << monitor(QStringLiteral("DP-1"), QStringLiteral("A"), QStringLiteral("BC"))
                                                           << false;
    }

    void identity()
    {
        QFETCH(Screen, a);
        QFETCH(Screen, b);
        QFETCH(bool, same);
        QCOMPARE(idOf(a) == idOf(b), same);
    }

    // Stored targets hold these ids, so the derivation must never drift. The
    // expected values come from Python:
    //   python3 -c "import uuid; print(str(uuid.uuid5(uuid.UUID('D550695E-0B76-4523-91F9-5D05D0653F1F'), NAME)).upper())"
    // with NAME '["","","","ZARN-LEFT"]' and '["DEL","DELL U2720Q","7XK1234"]'.
    void pinnedIds_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("id");
        // The connector is hashed here because there is no serial number. In the next row it is
        // left out, which is why DP-1 does not appear in that row's NAME.
        QTest::newRow("no EDID") << monitor(QStringLiteral("ZARN-LEFT"), {}, {}) << "86F6839B-ED90-5B97-98E5-2CC46F5407B1";
        QTest::newRow("EDID with serial") << monitor(QStringLiteral("DP-1"), QStringLiteral("DELL U2720Q"), QStringLiteral("7XK1234"))
                                          << "1536EC33-19B8-5849-98C9-FAED337F5553";
    }

    void pinnedIds()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, id);
        QCOMPARE(idOf(screen), id);
        // Upper case without braces, whereas QUuid's default text is lower case within braces.
        // Being static, the pattern is compiled once for all rows.
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY(form.match(idOf(screen)).hasMatch());
    }

    // Xvfb's monitors have no EDID, so their connectors identify them; a
    // second process (this program started again) finds the same ids.
    void desktopDisplays()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs the test session's X server");
        // The id checked further down assumes monitors without EDID facts. Testing that first
        // gives a clear message instead of a puzzling id mismatch.
        for (const Screen& screen : Platform::ScreenSource::system().screens())
            QVERIFY2(screen.manufacturer.isEmpty() && screen.model.isEmpty() && screen.serialNumber.isEmpty(),
                     qPrintable(screen.connector + QStringLiteral(" reports EDID facts")));

        const DisplayService service;
        const auto displays = service.availableDisplays();
        // Must precede the indexing below: QCOMPARE leaves the function on a mismatch, so
        // displays[0] and displays[1] exist from here on.
        QCOMPARE(displays.size(), 2);
        QCOMPARE(displays[0].name, QStringLiteral("ZARN-LEFT"));
        QCOMPARE(displays[1].name, QStringLiteral("ZARN-RIGHT"));
        QVERIFY(displays[0].id != displays[1].id);
        // The same value as in pinnedIds(), which ties the made-up screen there to a real one of
        // the X server.
        QCOMPARE(displays[0].id, QStringLiteral("86F6839B-ED90-5B97-98E5-2CC46F5407B1"));

        QProcess child;
        // Starts from this process's own environment, so the child reaches the same X server, and
        // adds the variable that main() looks for.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kListDisplaysVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        // -1 waits without a time limit. The result is also false when the child could not be
        // started.
        QVERIFY(child.waitForFinished(-1));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), listing(displays));

        const auto main = service.resolve(DisplayTarget::mainDisplay());
        QCOMPARE(main.size(), 1);
        QCOMPARE(main[0].descriptor, displays[0]);
        // The second display is found by its id despite the outdated name, and its size is that of
        // one half, not of the whole wide screen.
        QCOMPARE(service.targetResolution(DisplayTarget::display(displays[1].id, QStringLiteral("old name"))), "1920x1080");
    }
};

// Runs in two roles: normally it executes the tests, and with the variable set it prints the
// displays and exits, as desktopDisplays() needs from its child process.
int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    // Has to come after the application object, through which the screens are reached, and before
    // the tests: a child that ran them would start another child in turn.
    if (qEnvironmentVariableIsSet(kListDisplaysVariable)) {
        // The temporary stream flushes when it is destroyed at the end of this statement, so the
        // text is out before the process returns.
        QTextStream(stdout) << listing(DisplayService().availableDisplays());
        return 0;
    }
    ZarnTest::Guarded<DisplayServiceTest> test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DisplayService.moc"
