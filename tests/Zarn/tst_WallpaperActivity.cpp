/*
 * Drives the wallpaper activity indicator through its states and checks the icon, timer and
 * signals it shows for each. Animation tests hand the indicator a clock they move themselves, send
 * it states through update(), then call refreshImage() and look the icon up among the progress
 * frames. Artwork tests instead sample single pixels of rendered images, and the text tests
 * compare the wording for the next change by locale and time zone. The desktop's animation setting
 * and the application palette are shared by all tests, so a test that changes either puts it back
 * through a scope guard.
 */
#include "Zarn/Menu/ActivityArtwork.h"
#include "Zarn/Menu/WallpaperActivity.h"
#include "Zarn/Menu/WallpaperActivityImages.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/SettingsBus.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/DesktopAccessibility.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Platform::Timestamp;
using Zarn::ActivityArtwork;
using Zarn::WallpaperActivity;
using ZarnKit::WallpaperApplyActivity;
using ZarnKit::WallpaperSource;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    // Seconds, starting away from zero on purpose of elapsed time: code that used the raw reading
    // instead of the difference would show frame 16 at the start (1000 * 16 % 24), not frame 0.
    double now = 1000;
    WallpaperActivity::UptimeClock function()
    {
        // The returned function holds a pointer to this clock, so the clock must outlive the
        // indicator and stay where it is. Declaring it before the indicator in each test gives
        // that order, since locals are destroyed in reverse.
        return [this] { return now; };
    }
};

// The pixel of `image` (rendered for ratio 4) under the glyph point (x, y),
// origin at the bottom left.
int alphaAt(const QImage& image, qreal x, qreal y)
{
    const qreal ratio = image.devicePixelRatio();
    // Images count rows from the top, so y is flipped first: at ratio 4 the point (9, 1.5) is
    // column 36, row (18 - 1.5) * 4 = 66. Keep y above 0, because y = 0 would give row 72, one
    // past the last.
    return qAlpha(image.pixel(int(x * ratio), int((ActivityArtwork::kSide - y) * ratio)));
}

// Finds which progress frame an icon is by cache key, so it tests identity and not equal pixels.
// The frames are fetched anew on each call, so after a redraw an icon from the old set is no
// longer found. The rest and failure icons give -1.
int frameIndexOf(const QIcon& image)
{
    const QList<QIcon> frames = WallpaperActivity::progressFrames();
    for (int index = 0; index < frames.size(); ++index)
        if (frames.at(index).cacheKey() == image.cacheKey()) return index;
    return -1;
}

// Runs the gsettings tool to its end and reports whether it exited with 0. A tool that can't be
// started or doesn't finish within QProcess's default wait also gives false. `output` is written
// only on success, with the trailing newline trimmed.
bool runGsettings(const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished() || process.exitCode() != 0) return false;
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

// The moment a wall clock in `zone` shows the given time in 2024; the year is fixed.
Timestamp at(const QTimeZone& zone, int month, int day, int hour, int minute, int second = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(2024, month, day), QTime(hour, minute, second), zone));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and calls the slot once per row
// when a slot of the same name ending in _data supplies rows.
class WallpaperActivityTest : public QObject {
    Q_OBJECT

private:
    // Declared before the bus, which is built from it, so that the bus is destroyed first.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTest::SettingsBus> settingsBus_;

private slots:
    void initTestCase()
    {
        // Before anything in this process reads GLib's folders or session bus.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        settingsBus_ = std::make_unique<ZarnTest::SettingsBus>(*environment_);
        // A failure in initTestCase() keeps Qt Test from running any of the tests, so a missing
        // bus is reported once, with its reason, and not as a string of odd failures.
        QVERIFY2(settingsBus_->isRunning(), qPrintable(settingsBus_->failure()));
        // With reduced motion on, the indicator holds frame 0 and the tests that expect later
        // frames would fail for no fault of their own.
        QVERIFY(!Platform::DesktopAccessibility::displayShouldReduceMotion());
    }

    void newIndicatorRestsWithoutTimer()
    {
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        QCOMPARE(activity.state(), WallpaperApplyActivity::idle());
        QCOMPARE(activity.lastSource(), std::nullopt);
        QCOMPARE(activity.lastWallpaperID(), std::nullopt);
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::restIcon().cacheKey());
        // Null icons share the cache key 0, so the comparison above would also pass if both icons
        // were empty.
        QVERIFY(!activity.image().isNull());
        QVERIFY(!activity.isTimerActive());

        // A report that finishes nothing starts nothing either.
        activity.update(WallpaperApplyActivity::succeeded());
        activity.update(WallpaperApplyActivity::idle());
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::restIcon().cacheKey());
        QVERIFY(!activity.isTimerActive());
    }

    void frameFollowsElapsedTime_data()
    {
        // The value streamed into a row must have exactly its column's type, hence 0.0 and not 0
        // for the elapsed seconds.
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("frame");
        // The expected frame is int(elapsed * 16) % 24. For example 2.3 s gives 36.8, cut to 36,
        // which is frame 12 of the second cycle; 600.1 s gives 9601, and 9601 % 24 is 1.
        QTest::newRow("start") << 0.0 << 0;
        QTest::newRow("just before the second frame") << 0.062 << 0;
        QTest::newRow("second frame") << 0.0625 << 1;
        QTest::newRow("one second") << 1.0 << 16;
        QTest::newRow("last frame") << 1.49 << 23;
        QTest::newRow("a cycle is 1.5 s") << 1.5 << 0;
        QTest::newRow("second cycle") << 2.3 << 12;
        QTest::newRow("long change") << 600.1 << 1;
    }
    void frameFollowsElapsedTime()
    {
        QFETCH(double, elapsed);
        QFETCH(int, frame);
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::random));
        // The first frame is there as soon as update() returns, without a refresh.
        QCOMPARE(frameIndexOf(activity.image()), 0);
        clock.now += elapsed;
        // Stands in for a timer tick: the frame is worked out from the clock, not counted up per
        // call, so one call after a long gap lands on the right frame.
        activity.refreshImage();
        QCOMPARE(frameIndexOf(activity.image()), frame);
        QVERIFY(activity.isTimerActive());
    }

    void changeAnimatesWithoutRestartUntilItEnds()
    {
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        QSignalSpy images(&activity, &WallpaperActivity::imageChanged);
        QSignalSpy sources(&activity, &WallpaperActivity::lastSourceChanged);
        QSignalSpy ids(&activity, &WallpaperActivity::lastWallpaperIDChanged);

        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::today, 42));
        // The step from the rest icon to frame 0 is the one announcement so far.
        QCOMPARE(images.count(), 1);
        clock.now += 0.02;
        activity.refreshImage();  // still frame 0: nothing to announce
        QCOMPARE(images.count(), 1);

        clock.now += 0.5;
        activity.update(WallpaperApplyActivity::downloading(WallpaperSource::today));
        activity.refreshImage();
        // The clock still counts from the fetch: 0.52 s * 16 is 8.32, so frame 8. Had the download
        // started a new count, this would be frame 0.
        QCOMPARE(frameIndexOf(activity.image()), 8);
        clock.now += 0.5;
        activity.update(WallpaperApplyActivity::applying(WallpaperSource::today));
        activity.refreshImage();
        QCOMPARE(frameIndexOf(activity.image()), 16);
        QVERIFY(activity.isTimerActive());

        activity.update(WallpaperApplyActivity::succeeded());
        // Success puts the rest icon back inside update(); no refresh or tick is needed.
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::restIcon().cacheKey());
        QVERIFY(!activity.isTimerActive());
        QCOMPARE(activity.lastSource(), WallpaperSource::today);
        // Downloading and applying were sent without an ID, yet 42 is still here: those steps
        // leave the ID from the fetch alone.
        QCOMPARE(activity.lastWallpaperID(), 42);
        // Three reports named the same source, but only the first changed it, so it was announced
        // once.
        QCOMPARE(sources.count(), 1);
        QCOMPARE(ids.count(), 1);

        // The next fetch stores what it carries, none included.
        activity.update(WallpaperApplyActivity::fetching(std::nullopt));
        QCOMPARE(activity.lastSource(), std::nullopt);
        QCOMPARE(activity.lastWallpaperID(), std::nullopt);
        // The clock hasn't moved since the last change ended, so a start time left over from it
        // would show frame 16 here.
        QCOMPARE(frameIndexOf(activity.image()), 0);
    }

    void failureShowsForOneSecondThenRests()
    {
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        const auto failed = WallpaperApplyActivity::failed(QStringLiteral("No network"));
        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::random));
        activity.update(failed);
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::failureIcon().cacheKey());
        QVERIFY(activity.isTimerActive());

        clock.now += 0.99;
        activity.refreshImage();
        // Just short of a second the failure still shows; the next 0.01 s ends it.
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::failureIcon().cacheKey());
        QVERIFY(activity.isTimerActive());

        clock.now += 0.01;
        activity.refreshImage();
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::restIcon().cacheKey());
        QVERIFY(!activity.isTimerActive());
        // Only the icon goes back to rest. The state keeps the failure and its message until
        // another report replaces it.
        QCOMPARE(activity.state(), failed);

        // Another failure: another full second.
        activity.update(failed);
        clock.now += 0.5;
        activity.refreshImage();
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::failureIcon().cacheKey());

        // A new change during the failure second starts from frame 0 on a fresh clock.
        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::random));
        // Half a second of the failure has passed; counted from there, this would be frame 8.
        QCOMPARE(frameIndexOf(activity.image()), 0);
        clock.now += 0.125;
        activity.refreshImage();
        QCOMPARE(frameIndexOf(activity.image()), 2);
    }

    void frameTimerStopsItselfAfterTheFailureSecond()
    {
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        activity.update(WallpaperApplyActivity::failed(QStringLiteral("No network")));
        QSignalSpy images(&activity, &WallpaperActivity::imageChanged);
        // Only the tick comes from real time. How long the failure has shown is read from the
        // manual clock, so it must be moved before the wait or the icon would not change.
        clock.now += 1;
        // The timer's own next tick puts the rest icon back and stops it.
        QVERIFY(images.wait());
        QCOMPARE(activity.image().cacheKey(), WallpaperActivity::restIcon().cacheKey());
        QVERIFY(!activity.isTimerActive());
    }

    void reducedMotionHoldsTheFirstFrame()
    {
        QVERIFY(runGsettings({QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations"), QStringLiteral("false")}));
        // A failed QVERIFY returns from the test at once, so the reset hangs on leaving the scope
        // and not on reaching the last line. Otherwise later tests would run with animations off.
        const auto resetSetting = qScopeGuard([] {
            runGsettings({QStringLiteral("reset"), QStringLiteral("org.gnome.desktop.interface"),
                          QStringLiteral("enable-animations")});
        });
        QString stored;
        QVERIFY(runGsettings({QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")},
                             &stored));
        QCOMPARE(stored, QStringLiteral("false"));

        ManualClock clock;
        WallpaperActivity activity(clock.function());
        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::today));
        // The steps add up to 0.3, 1.0 and 2.2 s, which would be frames 4, 16 and 11 with
        // animation on, so none of them matches frame 0 by chance. The timer keeps running
        // although the picture stands still.
        for (double elapsed : {0.3, 0.7, 1.2}) {
            clock.now += elapsed;
            activity.refreshImage();
            QCOMPARE(frameIndexOf(activity.image()), 0);
            QVERIFY(activity.isTimerActive());
        }

        // Turned back on, the running change animates from its own clock.
        QVERIFY(runGsettings({QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations"), QStringLiteral("true")}));
        activity.refreshImage();
        // 2.2 * 16 is 35.2, cut to 35, and 35 % 24 is frame 11. The time spent holding still
        // counts too, and no new update() is needed to pick up the setting.
        QCOMPARE(frameIndexOf(activity.image()), int(2.2 * 16) % 24);
    }

    void frameGeometry_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("corner");  // where the bottom-left bracket's corner lies
        QTest::addColumn<bool>("armsApart");  // whether the disc shows between two brackets' arms
        // The corner follows the progress as 4.5 + 1.7 * progress: 6.2 at full progress, 5.777 at
        // 0.7513. For frame 23 the shift is below 0.001 points, so 4.5 serves.
        QTest::newRow("frame 0") << 0 << 0.0 << 4.5 << true;
        QTest::newRow("frame 9") << 9 << 1.0 << 6.2 << false;
        QTest::newRow("frame 10") << 10 << 1.0 << 6.2 << false;
        QTest::newRow("frame 12") << 12 << 0.7513 << 5.777 << true;
        QTest::newRow("frame 23") << 23 << 0.000435 << 4.5 << true;
    }
    void frameGeometry()
    {
        QFETCH(int, frame);
        QFETCH(double, progress);
        QFETCH(double, corner);
        QFETCH(bool, armsApart);
        QVERIFY2(qAbs(ActivityArtwork::easedProgress(frame) - progress) < 0.0001,
                 qPrintable(QString::number(ActivityArtwork::easedProgress(frame))));

        const QImage image = ActivityArtwork::renderProgressFrame(frame, Qt::black, 4);
        QCOMPARE(image.size(), QSize(72, 72));
        // The brackets mirror each other about the centre at 9, so a corner at 4.5 has its
        // opposite at 13.5.
        const qreal far = 18 - corner;
        // The brackets' corners are cut out of the disc.
        QCOMPARE(alphaAt(image, corner, corner), 0);
        QCOMPARE(alphaAt(image, corner, far), 0);
        QCOMPARE(alphaAt(image, far, corner), 0);
        QCOMPARE(alphaAt(image, far, far), 0);
        // An arm's end (1.9 long, its square cap 0.8 further) and the edges
        // of its stroke (1.6 wide).
        QCOMPARE(alphaAt(image, corner + 2.4, corner), 0);
        // Half the stroke is 0.8, so 0.5 out from the arm's middle line is still cut away, while
        // 1.1 out, on the next line, is disc again.
        QCOMPARE(alphaAt(image, corner - 0.5, corner + 1), 0);
        QCOMPARE(alphaAt(image, corner - 1.1, corner + 1), 255);
        // An arm reaches 1.9 + 0.8 = 2.7 from its corner. With the corner at 4.5 the arms end at
        // 7.2 and 10.8, leaving disc at 9. With it at 6.2 they end at 8.9 and 9.1, a gap under one
        // pixel at ratio 4, so no full alpha can be expected.
        if (armsApart) QCOMPARE(alphaAt(image, 9, corner), 255);
        // Disc inside the brackets and between them, nothing outside it.
        QCOMPARE(alphaAt(image, corner + 1.2, corner + 1.2), 255);
        QCOMPARE(alphaAt(image, 9, 9), 255);
        QCOMPARE(alphaAt(image, 9, 1.5), 255);
        // The disc's edge is pinned between two samples: 7.5 points from the centre is filled,
        // just above, and 8.5 points is empty.
        QCOMPARE(alphaAt(image, 0.5, 9), 0);
        QCOMPARE(alphaAt(image, 1.5, 1.5), 0);
    }

    void failureGlyphGeometry()
    {
        const QImage image = ActivityArtwork::renderFailureGlyph(Qt::black, 4);
        // Both ring samples lie 7.9 points from the centre at (9, 9), one straight down and one to
        // the right.
        QCOMPARE(alphaAt(image, 9, 1.1), 255);   // the ring
        QCOMPARE(alphaAt(image, 16.9, 9), 255);
        QCOMPARE(alphaAt(image, 4, 9), 0);       // inside the ring
        QCOMPARE(alphaAt(image, 9, 12), 255);    // the bar, above
        QCOMPARE(alphaAt(image, 9, 6.4), 0);     // the gap
        QCOMPARE(alphaAt(image, 9, 4.9), 255);   // the dot, below
        QCOMPARE(alphaAt(image, 7.8, 10), 0);    // beside the bar
    }

    void iconsHoldTheFramesDrawnForEachRatio()
    {
        Zarn::WallpaperActivityImages& images = Zarn::WallpaperActivityImages::shared();
        // The colour is read from the shared images, so the comparison holds under whatever
        // palette the test runs with.
        const QColor colour = images.colour();
        for (qreal ratio : images.devicePixelRatios()) {
            const QImage frame = WallpaperActivity::progressFrames().at(12).pixmap(QSize(18, 18), ratio).toImage();
            QCOMPARE(frame.size(), QSize(qRound(18 * ratio), qRound(18 * ratio)));
            // QImage equality also compares the pixel format, and a pixmap's toImage() chooses its
            // own, so the frame is converted first.
            QCOMPARE(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     ActivityArtwork::renderProgressFrame(12, colour, ratio));
        }
        // For a ratio that isn't held, QIcon would have to make do with a pixmap drawn for another
        // one.
        for (const QScreen* screen : QGuiApplication::screens())
            QVERIFY(images.devicePixelRatios().contains(screen->devicePixelRatio()));
    }

    void restIconIsTheArtworkInTheTextColour()
    {
        // The three channels differ, so red and blue swapped would show. Pixel positions below are
        // raw image pixels counted from the top left, unlike those of alphaAt().
        const QImage icon = ActivityArtwork::renderRestIcon(QColor(10, 200, 30), 4);
        QCOMPARE(icon.size(), QSize(72, 72));
        // The artwork's frame at the top, transparent inside it.
        QCOMPARE(QColor::fromRgba(icon.pixel(36, 12)), QColor(10, 200, 30));
        QCOMPARE(qAlpha(icon.pixel(10, 30)), 0);
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    }

    void paletteChangeRedrawsTheIcons()
    {
        ManualClock clock;
        WallpaperActivity activity(clock.function());
        activity.update(WallpaperApplyActivity::fetching(WallpaperSource::today));
        clock.now += 0.4;
        activity.refreshImage();
        const qint64 before = activity.image().cacheKey();
        // Created after the refresh, so it counts only what the palette change announces.
        QSignalSpy images(&activity, &WallpaperActivity::imageChanged);

        const QPalette original = QGuiApplication::palette();
        const auto restore = qScopeGuard([&] { QGuiApplication::setPalette(original); });
        QPalette dark = original;
        dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
        QGuiApplication::setPalette(dark);

        // No event loop runs in between, so the redraw has to reach the indicator before
        // setPalette() returns.
        QCOMPARE(images.count(), 1);
        QVERIFY(activity.image().cacheKey() != before);
        // The frame for 0.4 s (6.4, cut to 6) is found in the redrawn set, so the animation kept
        // its place and the indicator took up the new icon.
        QCOMPARE(frameIndexOf(activity.image()), 6);
        const QImage frame = activity.image().pixmap(QSize(18, 18), 1).toImage();
        QCOMPARE(QColor::fromRgba(frame.pixel(9, 9)), QColor(240, 240, 240));

        // An equal palette keeps the icons.
        const qint64 after = activity.image().cacheKey();
        QGuiApplication::setPalette(dark);
        QCOMPARE(activity.image().cacheKey(), after);
    }

    void nextChangeText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("next");
        QTest::addColumn<QString>("text");

        const QTimeZone newYork("America/New_York");
        const QTimeZone berlin("Europe/Berlin");
        const auto local = [](const QTimeZone& zone, int day, int hour, int minute, int second = 0) {
            return QDateTime(QDate(2024, 6, day), QTime(hour, minute, second), zone);
        };
        // The day in June and the time of the next change, with the text expected for each
        // language. Part minutes round up: 30 seconds read as 1m, and 1 h 30 min 1 s as 1h 31m. A
        // time on the full hour on a later day drops its minutes.
        struct Row {
            const char* name;
            int day, hour, minute, second;
            const char* english;
            const char* german;
        };
        // Seen from 5 June 2024, 14:00 local time (23:50 in the last row).
        const Row rows[] = {
            {"now", 5, 14, 0, 0, "Now", "Now"},
            {"30 seconds", 5, 14, 0, 30, "1m", "1 Min."},
            {"two hours", 5, 16, 0, 0, "2h", "2 Std."},
            {"rounded up", 5, 15, 30, 1, "1h 31m", "1 Std., 31 Min."},
            {"tomorrow on the hour", 6, 9, 0, 0, "Tomorrow 9\u202FAM", "Tomorrow 09 Uhr"},
            {"later, on the hour", 8, 9, 0, 0, "Jun 8, 9\u202FAM", "8. Juni, 09 Uhr"},
            {"later, with minutes", 8, 9, 5, 0, "Jun 8, 9:05\u202FAM", "8. Juni, 09:05"},
        };
        // Each row runs twice, with the same wall clock times read in New York and in Berlin. The
        // English texts hold a narrow no-break space before AM, which fromUtf8() decodes and an
        // ordinary space would not match.
        for (const Row& row : rows) {
            QTest::addRow("en_US %s", row.name) << "en_US" << newYork.id() << local(newYork, 5, 14, 0)
                                                << local(newYork, row.day, row.hour, row.minute, row.second)
                                                << QString::fromUtf8(row.english);
            QTest::addRow("de_DE %s", row.name) << "de_DE" << berlin.id() << local(berlin, 5, 14, 0)
                                                << local(berlin, row.day, row.hour, row.minute, row.second)
                                                << QString::fromUtf8(row.german);
        }
        // Only 20 minutes away, yet worded as a day and time: the calendar day decides, not the
        // distance.
        QTest::addRow("en_US across midnight") << "en_US" << newYork.id() << local(newYork, 5, 23, 50)
                                               << local(newYork, 6, 0, 10) << QStringLiteral("Tomorrow 12:10\u202FAM");
        QTest::addRow("de_DE across midnight") << "de_DE" << berlin.id() << local(berlin, 5, 23, 50)
                                               << local(berlin, 6, 0, 10) << QStringLiteral("Tomorrow 00:10");
        QTest::addRow("past") << "en_US" << newYork.id() << local(newYork, 5, 14, 0) << local(newYork, 5, 13, 0)
                              << QStringLiteral("Now");
    }
    void nextChangeText()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, next);
        QFETCH(QString, text);
        QCOMPARE(WallpaperActivity::nextChangeText(Timestamp::fromDateTime(next), Timestamp::fromDateTime(now),
                                                   QTimeZone(zone), QLocale(locale)),
                 text);
    }

    void nextChangeDaysAreThoseOfTheGivenZone()
    {
        // 23:30 in New York is already the next day in Berlin.
        const QTimeZone newYork("America/New_York");
        // New York is six hours behind Berlin in June, so these two moments are 23:00 on the 5th
        // and 05:30 on the 6th there. The same pair is thus one day in the first check and two in
        // the second.
        const Timestamp now = at(newYork, 6, 5, 17, 0);
        const Timestamp next = at(newYork, 6, 5, 23, 30);
        QCOMPARE(WallpaperActivity::nextChangeText(next, now, newYork, QLocale(QStringLiteral("en_US"))),
                 QStringLiteral("6h 30m"));
        QCOMPARE(WallpaperActivity::nextChangeText(next, now, QTimeZone("Europe/Berlin"), QLocale(QStringLiteral("en_US"))),
                 QStringLiteral("Tomorrow 5:30\u202FAM"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
ZARN_TEST_MAIN(WallpaperActivityTest)
#include "tst_WallpaperActivity.moc"
