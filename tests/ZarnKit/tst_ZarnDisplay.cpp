// The display texts sent with catalogue requests, over made-up screen lists
// and over the desktop's own screens (Xvfb with two monitors, Qt's offscreen
// platform, and a program without a GUI).
#include "Platform/ScreenSource.h"
#include "tests/support/FixedScreens.h"
#include "tests/support/GuardedTestMain.h"
#include "ZarnKit/API/ZarnDisplay.h"
#include "ZarnKit/JSONHelpers.h"

#include <QApplication>
#include <QtConcurrent>
#include <QtTest>

using namespace ZarnKit;
using Platform::Screen;
using ZarnTest::FixedScreens;

Q_DECLARE_METATYPE(ZarnKit::ZarnDisplay::Metrics)

namespace ZarnKit::ZarnDisplay {
char* toString(const SizeTexts& texts)
{
    return QTest::toString(texts.displaySize + QStringLiteral(" / ") + texts.nativeDisplaySize);
}
}  // namespace ZarnKit::ZarnDisplay

namespace {

using Screens = std::vector<Screen>;

// A screen of the given size in points; only the size and ratio matter here.
Screen sized(double width, double height, double ratio)
{
    Screen screen;
    screen.frame = QRectF(0, 0, width, height);
    screen.devicePixelRatio = ratio;
    return screen;
}

bool isGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

ZarnDisplay::Metrics retinaMetrics() { return {{1512, 982}, 2, {3024, 1964}}; }

}  // namespace

Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(ZarnKit::ZarnDisplay::SizeTexts)

class ZarnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void sizeTexts_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QString>("displaySize");
        QTest::addColumn<QString>("nativeDisplaySize");
        QTest::newRow("one screen at scale 1") << Screens{sized(1440, 900, 1)} << "1440x900x1" << "1440x900";
        QTest::newRow("retina") << Screens{sized(1512, 982, 2)} << "1512x982x2" << "3024x1964";
        QTest::newRow("fractional width truncated") << Screens{sized(1680.5, 1050, 1)} << "1680x1050x1" << "1680x1050";
        QTest::newRow("fractional scale") << Screens{sized(1200, 800, 1.5)} << "1200x800x1" << "1800x1200";
        QTest::newRow("products truncated, not rounded") << Screens{sized(1680.5, 1050.75, 1.5)} << "1680x1050x1"
                                                         << "2520x1576";
        QTest::newRow("first screen only") << Screens{sized(2560, 1440, 1), sized(1512, 982, 2)} << "2560x1440x1"
                                           << "2560x1440";
        QTest::newRow("no screen") << Screens{} << "unknown" << "unknown";
    }

    void sizeTexts()
    {
        QFETCH(Screens, screens);
        QFETCH(QString, displaySize);
        QFETCH(QString, nativeDisplaySize);
        const auto texts = ZarnDisplay::sizeTexts(FixedScreens(screens));
        QCOMPARE(texts.displaySize, displaySize);
        QCOMPARE(texts.nativeDisplaySize, nativeDisplaySize);
    }

    void metricsJson()
    {
        const QByteArray json = R"({"nativeSize":[3024,1964],"scale":2,"size":[1512,982]})";
        QCOMPARE(toJSONData(retinaMetrics()), json);
        QCOMPARE(fromJSONData<ZarnDisplay::Metrics>(json), retinaMetrics());
        const ZarnDisplay::Metrics fractional{{1680.5, 1050}, 1.5, {2520.75, 1575}};
        QCOMPARE(fromJSONData<ZarnDisplay::Metrics>(toJSONData(fractional)), fractional);
        QVERIFY(!ZarnDisplay::targetResolution.has_value());
    }

    void metricsJsonFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("scale missing") << QByteArray(R"({"nativeSize":[2,2],"size":[1,1]})") << "scale";
        QTest::newRow("native size missing") << QByteArray(R"({"scale":2,"size":[1,1]})") << "nativeSize";
        QTest::newRow("size as an object") << QByteArray(R"({"nativeSize":[2,2],"scale":2,"size":{"width":1,"height":1}})")
                                           << "size";
        QTest::newRow("size with one number") << QByteArray(R"({"nativeSize":[2,2],"scale":2,"size":[1]})") << "size";
        QTest::newRow("size with three numbers") << QByteArray(R"({"nativeSize":[2,2],"scale":2,"size":[1,1,1]})")
                                                 << "size";
        QTest::newRow("height as text") << QByteArray(R"({"nativeSize":[2,"2"],"scale":2,"size":[1,1]})")
                                        << "nativeSize[1]";
    }

    void metricsJsonFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            fromJSONData<ZarnDisplay::Metrics>(json);
            QFAIL("decoded");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    // Exact, not fuzzy, in each of the five numbers.
    void metricsEquality_data()
    {
        QTest::addColumn<ZarnDisplay::Metrics>("other");
        const double nudge = 1e-9;
        auto changed = [](auto change) {
            ZarnDisplay::Metrics metrics = retinaMetrics();
            change(metrics);
            return metrics;
        };
        QTest::newRow("width") << changed([&](auto& m) { m.size.width += nudge; });
        QTest::newRow("height") << changed([&](auto& m) { m.size.height += nudge; });
        QTest::newRow("scale") << changed([&](auto& m) { m.scale += nudge; });
        QTest::newRow("native width") << changed([&](auto& m) { m.nativeSize.width += nudge; });
        QTest::newRow("native height") << changed([&](auto& m) { m.nativeSize.height += nudge; });
    }

    void metricsEquality()
    {
        QFETCH(ZarnDisplay::Metrics, other);
        QVERIFY(retinaMetrics() == retinaMetrics());
        QVERIFY(!(other == retinaMetrics()));
    }

    // The desktop's own screens: the test session's X server (one 3840x1080
    // screen split into two 1920x1080 monitors, the left one primary), and
    // Qt's offscreen platform with the screens of offscreen-screens.json.
    void desktopScreens_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<ZarnDisplay::SizeTexts>("texts");
        QTest::newRow("xvfb") << "xcb" << Screens{sized(1920, 1080, 1), sized(1920, 1080, 1)}
                              << ZarnDisplay::SizeTexts{"1920x1080x1", "1920x1080"};
        QTest::newRow("offscreen") << "offscreen" << Screens{sized(1200, 800, 1.5), sized(1440, 900, 1)}
                                   << ZarnDisplay::SizeTexts{"1200x800x1", "1800x1200"};
    }

    void desktopScreens()
    {
        QFETCH(QString, platform);
        QFETCH(Screens, screens);
        QFETCH(ZarnDisplay::SizeTexts, texts);
        if (QGuiApplication::platformName() != platform) QSKIP("runs on another platform");
        const auto actual = Platform::ScreenSource::system().screens();
        QCOMPARE(actual.size(), screens.size());
        for (size_t i = 0; i < screens.size(); ++i) {
            QCOMPARE(actual[i].logicalSize(), screens[i].logicalSize());
            QCOMPARE(actual[i].devicePixelRatio, screens[i].devicePixelRatio);
        }
        QCOMPARE(ZarnDisplay::sizeTexts(), texts);
    }

    // QScreen belongs to the GUI thread; a worker thread is answered there.
    void desktopScreensFromAnotherThread()
    {
        if (!isGuiApplication()) QSKIP("needs a GUI application");
        const auto onGuiThread = ZarnDisplay::sizeTexts();
        QVERIFY(onGuiThread.displaySize != QLatin1String("unknown"));
        QFuture<ZarnDisplay::SizeTexts> fromWorker = QtConcurrent::run([] { return ZarnDisplay::sizeTexts(); });
        QTRY_VERIFY(fromWorker.isFinished());
        QCOMPARE(fromWorker.result(), onGuiThread);
    }

    // A program with a plain QCoreApplication has no screens to ask.
    void noScreensWithoutGuiApplication()
    {
        if (isGuiApplication()) QSKIP("runs without a GUI application (ZARN_TEST_WITHOUT_GUI=1)");
        QVERIFY(Platform::ScreenSource::system().screens().empty());
        QCOMPARE(ZarnDisplay::sizeTexts(), (ZarnDisplay::SizeTexts{"unknown", "unknown"}));
    }
};

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (qEnvironmentVariableIsSet("ZARN_TEST_WITHOUT_GUI"))
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    ZarnTest::Guarded<ZarnDisplayTest> test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ZarnDisplay.moc"
