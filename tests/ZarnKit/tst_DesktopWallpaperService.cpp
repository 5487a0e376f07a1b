// The desktop wallpaper service over an in-memory desktop: real desktops in
// the test session cannot be made to refuse one monitor's picture. The real
// backends have tests of their own.
#include "ZarnKit/Mac/DesktopWallpaperService.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"

#include "Platform/Await.h"

#include <QtTest>

using Platform::DesktopBackend;
using Platform::DesktopPicture;
using Platform::Screen;
using ZarnKit::DesktopWallpaperService;
using ZarnKit::DisplayApplicationOutcome;
using ZarnKit::DisplayService;
using ZarnKit::DisplayServiceError;
using ZarnKit::DisplayTarget;
using ZarnTest::FakeDesktopBackend;
using ZarnTest::FixedScreens;

namespace {
using Scope = DesktopBackend::Scope;

// The picture each test applies. It goes into the service as a file URL and is expected back at
// the backend as this plain path.
const QString kImage = QStringLiteral("/cache/zarn/ZarnWallpapers/new.jpg");
const QString kOld = QStringLiteral("/usr/share/backgrounds/old.png");

// Model and serial number stay empty, so a screen made here goes by its connector; that is why the
// expected outcomes below read "DP-1" or "HDMI-2".
Screen monitor(const QString& connector, QRectF frame = QRectF(0, 0, 1920, 1080), double ratio = 1)
{
    return Screen{.frame = frame, .devicePixelRatio = ratio, .connector = connector, .manufacturer = "ACME", .model = {}, .serialNumber = {}};
}

// The order matters: the first entry is the main display, and the position in the list becomes the
// index the backend sees. HDMI-2 has ratio 2, so its 1280x720 points are 2560x1440 device pixels.
const std::vector<Screen> kTwoScreens{monitor("DP-1"), monitor("HDMI-2", QRectF(1920, 0, 1280, 720), 2)};
const std::vector<Screen> kThreeScreens{monitor("DP-1"), monitor("HDMI-2", QRectF(1920, 0, 1920, 1080)),
                                        monitor("DP-3", QRectF(3840, 0, 1920, 1080))};

using Failure = FakeDesktopBackend::Failure;
using Reach = Platform::DesktopBackendError::Reach;

// Dereferences the optional unchecked, so the screen must have something that identifies it, such
// as a connector.
QString idOf(const Screen& screen) { return DisplayService::descriptor(screen)->id; }

// Each outcome as "<name>: ok" or "<name>: <error>".
QStringList described(const QList<DisplayApplicationOutcome>& outcomes)
{
    // The error text is dereferenced when an outcome has not succeeded, so this relies on a failed
    // outcome carrying a description. Comparing the lines as a list checks order, names and errors
    // at once.
    QStringList lines;
    for (const DisplayApplicationOutcome& outcome : outcomes) {
        lines << outcome.display.name + QStringLiteral(": ") + (outcome.succeeded() ? QStringLiteral("ok") : *outcome.errorDescription);
    }
    return lines;
}

// Wires the service to a fixed list of screens and a scripted backend. Members are initialized in
// declaration order, so screens and backend must stay above the service built from them. The
// backend is shared: a test scripts it before apply() and reads its recorded calls afterwards. The
// constructor says this->screens because the parameter of the same name has already been moved
// from.
struct Fixture {
    explicit Fixture(Scope scope, std::vector<Screen> screens = kTwoScreens)
        : screens(std::move(screens)), backend(std::make_shared<FakeDesktopBackend>(scope)),
          service(backend, std::make_shared<DisplayService>(this->screens))
    {
    }
    FixedScreens screens;
    std::shared_ptr<FakeDesktopBackend> backend;
    DesktopWallpaperService service;
};
}  // namespace

// QtTest stores column values by metatype, so these types need declaring before addColumn and
// QFETCH can use them. The macro specializes a global template and therefore has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Scope)
Q_DECLARE_METATYPE(DisplayTarget)
Q_DECLARE_METATYPE(QList<Failure>)

class DesktopWallpaperServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Rows for outcomes(). The refusing column names the connectors whose picture will not change,
    // and sets lists the connectors expected to receive a set call, in order.
    void outcomes_data()
    {
        QTest::addColumn<Scope>("scope");
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QStringList>("refusing");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("sets");

        const DisplayTarget all = DisplayTarget::allDisplays();
        // A refusing screen still shows up in the sets column: the call is made, and the refusal
        // appears in the outcome's text instead.
        const QString refused = QStringLiteral("HDMI-2: HDMI-2 still shows its previous picture.");
        QTest::newRow("per screen, all set") << Scope::perScreen << all << QStringList{}
                                             << QStringList{"DP-1: ok", "HDMI-2: ok"} << QStringList{"DP-1", "HDMI-2"};
        QTest::newRow("per screen, second refusing") << Scope::perScreen << all << QStringList{"HDMI-2"}
                                                     << QStringList{"DP-1: ok", refused} << QStringList{"DP-1", "HDMI-2"};
        // Order counts here: with the refusal on DP-1, a loop that stopped at its first error
        // would never reach HDMI-2.
        QTest::newRow("per screen, first refusing, the loop goes on")
            << Scope::perScreen << all << QStringList{"DP-1"}
            << QStringList{"DP-1: DP-1 still shows its previous picture.", "HDMI-2: ok"} << QStringList{"DP-1", "HDMI-2"};
        QTest::newRow("per screen, main display") << Scope::perScreen << DisplayTarget::mainDisplay() << QStringList{}
                                                  << QStringList{"DP-1: ok"} << QStringList{"DP-1"};
        // The stored name "old name" must not surface. The display is found by its id, and the
        // outcome uses the name it has now, HDMI-2.
        QTest::newRow("per screen, one display by id")
            << Scope::perScreen << DisplayTarget::display(idOf(kTwoScreens[1]), "old name") << QStringList{"HDMI-2"}
            << QStringList{refused} << QStringList{"HDMI-2"};
        // With one picture for the whole desktop, a single set call on DP-1 has to produce an
        // outcome for both displays.
        QTest::newRow("one picture for all, set once") << Scope::allScreens << all << QStringList{}
                                                       << QStringList{"DP-1: ok", "HDMI-2: ok"} << QStringList{"DP-1"};
        // A one-display choice kept from a desktop with a picture per display.
        QTest::newRow("one picture for all, main display chosen: set for all")
            << Scope::allScreens << DisplayTarget::mainDisplay() << QStringList{} << QStringList{"DP-1: ok", "HDMI-2: ok"}
            << QStringList{"DP-1"};
        // This id matches neither screen. With a picture per screen the same target is an error,
        // as resolutionErrorsChangeNothing() checks; here the choice of display has no bearing, so
        // the picture is still set.
        QTest::newRow("one picture for all, a detached display chosen: set for all")
            << Scope::allScreens << DisplayTarget::display("0FF1CE00-0000-5000-8000-000000000000", "Studio") << QStringList{}
            << QStringList{"DP-1: ok", "HDMI-2: ok"} << QStringList{"DP-1"};
        // HDMI-2 repeats DP-1's message word for word, because the one call that failed was made
        // on DP-1.
        QTest::newRow("one picture for all, refused: every outcome says so")
            << Scope::allScreens << all << QStringList{"DP-1"}
            << QStringList{"DP-1: DP-1 still shows its previous picture.", "HDMI-2: DP-1 still shows its previous picture."}
            << QStringList{"DP-1"};
    }

    void outcomes()
    {
        QFETCH(Scope, scope);
        QFETCH(DisplayTarget, target);
        QFETCH(QStringList, refusing);
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, sets);
        Fixture fixture(scope);
        // The refusals have to be in place before apply() runs, since the backend is consulted
        // during it.
        fixture.backend->refusing = QSet<QString>(refusing.begin(), refusing.end());

        // apply() is asynchronous; waitFor() hands over its result, so the recorded calls below
        // are read after the work is done.
        const auto result = Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), target));
        QCOMPARE(described(result), outcomes);
        QCOMPARE(fixture.backend->setConnectors(), sets);
        // Checks what was sent as well as where: the backend must get the local path, not the file
        // URL passed to apply().
        for (const auto& call : fixture.backend->calls)
            if (call.operation == FakeDesktopBackend::Call::set) QCOMPARE(call.filePath, kImage);
    }

    // Three monitors, the desktop failing on some as a real backend would.
    void failuresOfTheDesktop_data()
    {
        QTest::addColumn<QList<Failure>>("failures");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QStringList>("causes");  // "" where the picture was set
        QTest::addColumn<QStringList>("asked");   // the screens the backend was asked about

        const QString locked = QStringLiteral("Widgets are locked");
        // Builds a failure limited to one display. The full message names the connector, while the
        // cause is the bare reason that several displays can have in common. Reach::display means
        // the other screens are still worth trying.
        const auto lockedOn = [&](const QString& connector) {
            return Failure{connector, QStringLiteral("Plasma refused the picture for %1: Widgets are locked").arg(connector), locked,
                           Reach::display};
        };
        const QStringList all{"DP-1", "HDMI-2", "DP-3"};
        // Three failures with the same cause do not stop the loop; what would stop it is the
        // reach, and here that is the display alone.
        QTest::newRow("locked on each: each is asked and names itself, the cause is shared")
            << QList<Failure>{lockedOn("DP-1"), lockedOn("HDMI-2"), lockedOn("DP-3")}
            << QStringList{"DP-1: Plasma refused the picture for DP-1: Widgets are locked",
                           "HDMI-2: Plasma refused the picture for HDMI-2: Widgets are locked",
                           "DP-3: Plasma refused the picture for DP-3: Widgets are locked"}
            << QStringList{locked, locked, locked} << all;

        const QString noReply = QStringLiteral("Did not receive a reply.");
        // Reach::desktop ends the round: DP-1 is asked, and the other two get a "Not tried"
        // outcome without a call. Their text uses the bare cause, so DP-1's longer message is not
        // nested inside theirs.
        QTest::newRow("no reply on the first: the others fail at once with its cause")
            << QList<Failure>{{"DP-1", "Plasma did not report the wallpaper of DP-1: " + noReply, noReply, Reach::desktop}}
            << QStringList{"DP-1: Plasma did not report the wallpaper of DP-1: " + noReply,
                           "HDMI-2: Not tried after DP-1 failed: " + noReply, "DP-3: Not tried after DP-1 failed: " + noReply}
            << QStringList{noReply, noReply, noReply} << QStringList{"DP-1"};

        const QString gone = QStringLiteral("Name \"org.kde.plasmashell\" does not exist");
        // The success on DP-1 stands even though the desktop fails afterwards, and the "Not tried"
        // text names HDMI-2, the screen that failed, not the first in the list.
        QTest::newRow("the shell gone after the first was set: the last is not asked")
            << QList<Failure>{{"HDMI-2", "Plasma refused the picture for HDMI-2: " + gone, gone, Reach::desktop}}
            << QStringList{"DP-1: ok", "HDMI-2: Plasma refused the picture for HDMI-2: " + gone,
                           "DP-3: Not tried after HDMI-2 failed: " + gone}
            << QStringList{"", gone, gone} << QStringList{"DP-1", "HDMI-2"};

        QTest::newRow("one display's own failure: the next still has its turn")
            << QList<Failure>{lockedOn("HDMI-2")}
            << QStringList{"DP-1: ok", "HDMI-2: Plasma refused the picture for HDMI-2: Widgets are locked", "DP-3: ok"}
            << QStringList{"", locked, ""} << all;
    }

    void failuresOfTheDesktop()
    {
        QFETCH(QList<Failure>, failures);
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, causes);
        QFETCH(QStringList, asked);
        Fixture fixture(Scope::perScreen, kThreeScreens);
        fixture.backend->failures = failures;

        const auto result = Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), DisplayTarget::allDisplays()));
        QCOMPARE(described(result), outcomes);
        QStringList shared;
        // A success has no cause and becomes a null string, which compares equal to the "" in the
        // rows.
        for (const DisplayApplicationOutcome& outcome : result) shared << outcome.errorCause.value_or(QString());
        QCOMPARE(shared, causes);
        // Reads are compared, not sets, because a screen's picture is read before it is replaced.
        // A screen that fails at the read never gets a set call, yet it was asked.
        QCOMPARE(fixture.backend->readConnectors(), asked);
    }

    // The backend sees each screen's place in the list and its rectangle in device pixels.
    void screensReachTheBackendInDevicePixels()
    {
        Fixture fixture(Scope::perScreen);
        Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), DisplayTarget::allDisplays()));
        QList<Platform::DesktopScreen> seen;
        for (const auto& call : fixture.backend->calls)
            if (call.operation == FakeDesktopBackend::Call::set) seen << call.screen;
        // For HDMI-2 at ratio 2 the size is multiplied, 1280x720 to 2560x1440, but the origin is
        // not: x stays 1920.
        const QList<Platform::DesktopScreen> expected{
            {.index = 0, .connector = "DP-1", .geometry = QRect(0, 0, 1920, 1080)},
            {.index = 1, .connector = "HDMI-2", .geometry = QRect(1920, 0, 2560, 1440)},
        };
        QCOMPARE(seen, expected);
    }

    // A screen's options go back unchanged with the new picture; a screen
    // whose picture cannot be read is left as it is.
    void optionsAreKept()
    {
        Fixture fixture(Scope::perScreen, kThreeScreens);
        // The two screens start with different options, so options swapped between screens or
        // taken from the first one would show.
        const QVariantMap fitted{{"picture-options", "scaled"}, {"primary-color", "#204a87"}};
        const QVariantMap zoomed{{"picture-options", "zoom"}};
        fixture.backend->pictures = {{"DP-1", DesktopPicture{kOld, fitted}}, {"HDMI-2", DesktopPicture{kOld, zoomed}}};
        fixture.backend->unreadable = {"DP-3"};

        const auto result = Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), DisplayTarget::allDisplays()));
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(described(result), (QStringList{"DP-1: ok", "HDMI-2: ok", "DP-3: The desktop does not report the picture of DP-3."}));
        QCOMPARE(fixture.backend->pictures.value("DP-1"), (DesktopPicture{kImage, fitted}));
        QCOMPARE(fixture.backend->pictures.value("HDMI-2"), (DesktopPicture{kImage, zoomed}));
        // DP-3 is absent: without its current options to send back, it gets no set call at all.
        QCOMPARE(fixture.backend->setConnectors(), (QStringList{"DP-1", "HDMI-2"}));
    }

    // Screens that nothing identifies resolve to an empty list: nothing is set, nothing fails.
    void noIdentifiableScreenGivesNoOutcome()
    {
        // This screen has a frame and nothing else. The list itself is not empty, so this differs
        // from the "no screen" row below, which throws.
        Fixture fixture(Scope::perScreen, {Screen{.frame = QRectF(0, 0, 800, 600)}});
        const auto result = Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), DisplayTarget::allDisplays()));
        QVERIFY(result.isEmpty());
        QVERIFY(fixture.backend->calls.isEmpty());
    }

    void resolutionErrorsChangeNothing_data()
    {
        QTest::addColumn<std::vector<Screen>>("screens");
        QTest::addColumn<DisplayTarget>("target");
        QTest::addColumn<QString>("error");
        // No connected screen can supply a current name, so the message falls back on the stored
        // one, "Studio".
        QTest::newRow("detached display") << kTwoScreens << DisplayTarget::display("0FF1CE00-0000-5000-8000-000000000000", "Studio")
                                          << "Studio is disconnected. Reconnect it or choose another display.";
        QTest::newRow("no screen") << std::vector<Screen>{} << DisplayTarget::allDisplays()
                                   << "No displays are currently available.";
    }

    void resolutionErrorsChangeNothing()
    {
        QFETCH(std::vector<Screen>, screens);
        QFETCH(DisplayTarget, target);
        QFETCH(QString, error);
        Fixture fixture(Scope::perScreen, screens);
        // Gives DP-1 a known picture, so the last check can tell that it was left alone.
        fixture.backend->pictures = {{"DP-1", DesktopPicture{kOld, {}}}};

        try {
            Platform::waitFor(fixture.service.apply(QUrl::fromLocalFile(kImage), target));
            // Reached when apply() does not throw, so a target that wrongly resolves fails the
            // test instead of slipping past the catch.
            QFAIL("resolved");
        } catch (const DisplayServiceError& thrown) {
            QCOMPARE(thrown.localizedDescription(), error);
        }
        // Not even a read is allowed: the target must resolve before the backend is touched.
        QVERIFY(fixture.backend->calls.isEmpty());
        QCOMPARE(fixture.backend->pictures.value("DP-1").filePath, kOld);
    }
};

ZARN_TEST_GUILESS_MAIN(DesktopWallpaperServiceTest)
#include "tst_DesktopWallpaperService.moc"
