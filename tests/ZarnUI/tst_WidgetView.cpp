// The widget frames: the colour and frame tables, the placeholders and
// overlays among the resources, and the framed view painted under the
// offscreen platform against a reference drawn from its rules.
#include "ZarnUI/Frame.h"
#include "ZarnUI/ImageResources.h"
#include "ZarnUI/RetroShellColor.h"
#include "ZarnUI/WidgetView.h"

#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using ZarnUI::Frame;
using ZarnUI::RetroShellColor;
using ZarnUI::RetroShellColors;
using ZarnUI::WidgetItem;
using ZarnUI::WidgetView;

// The test tables hold Frame values in typed columns, which go through Qt's metatype system. The
// macro specialises a Qt template, so it stands outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(ZarnUI::Frame)
Q_DECLARE_METATYPE(ZarnUI::RetroShellColor)

namespace {

// Four upright stripes, each 100 × 100: the middle two are what a square
// display keeps of it.
QImage stripes()
{
    // The image needs no fill first, because the four opaque stripes cover all of its 400 × 100
    // pixels.
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i) painter.fillRect(i * 100, 0, 100, 100, colours[i]);
    return image;
}

// True when the two agree within `tolerance` per channel, except along the
// reference's own edges, where smoothing blends neighbours.
bool similar(const QImage& actual, const QImage& reference, int tolerance, QString& where)
{
    // Settled first, since the loops below use the reference's coordinates to read the other
    // image.
    if (actual.size() != reference.size()) {
        where = QStringLiteral("size");
        return false;
    }
    // Both images go to the same unpremultiplied format, so their channels are compared on one
    // scale.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage r = reference.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < r.height(); ++y) {
        for (int x = 0; x < r.width(); ++x) {
            const QRgb expected = r.pixel(x, y);
            bool edge = false;
            // A pixel counts as an edge when any of its four neighbours in the reference differs
            // at all, so both sides of a border are skipped. With green ending at x = 69 and blue
            // starting at x = 70, neither column is compared. Neighbours outside the image are
            // ignored.
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint next = QPoint(x, y) + step;
                if (r.rect().contains(next) && r.pixel(next) != expected) edge = true;
            }
            if (edge) continue;
            const QRgb got = a.pixel(x, y);
            // The tolerance is inclusive: with 8, a difference of 8 passes and 9 fails. Alpha is
            // held to the same limit, so paint where the reference is transparent is caught too.
            if (std::abs(qRed(got) - qRed(expected)) > tolerance || std::abs(qGreen(got) - qGreen(expected)) > tolerance ||
                std::abs(qBlue(got) - qBlue(expected)) > tolerance || std::abs(qAlpha(got) - qAlpha(expected)) > tolerance) {
                where = QStringLiteral("(%1, %2): %3 for %4")
                            .arg(x)
                            .arg(y)
                            .arg(QString::number(got, 16), QString::number(expected, 16));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The colour and frame tables are tested by value first. The painting test then builds on them: it
// takes the padding and overlay from the Frame itself to draw its reference, so a wrong table
// entry shows up in frameTable rather than there.
class WidgetViewTest : public QObject {
    Q_OBJECT

private slots:
    void retroShellColors()
    {
        // The order is part of the contract, as the loop below matches names, titles and swatches
        // to allCases() by index.
        QCOMPARE(RetroShellColors::allCases(),
                 (QList<RetroShellColor>{RetroShellColor::blueberry, RetroShellColor::grape, RetroShellColor::tangerine,
                                         RetroShellColor::lime, RetroShellColor::strawberry}));
        QCOMPARE(RetroShellColors::fromRaw(u"lime"), RetroShellColor::lime);
        // Raw names are matched exactly; another case or an empty string gives no colour rather
        // than a default.
        QCOMPARE(RetroShellColors::fromRaw(u"Lime"), std::nullopt);
        QCOMPARE(RetroShellColors::fromRaw(u""), std::nullopt);

        const QStringList raws{"blueberry", "grape", "tangerine", "lime", "strawberry"};
        const QStringList titles{"Blueberry", "Grape", "Tangerine", "Lime", "Strawberry"};
        const double swatches[][3] = {{0.03, 0.4, 0.68}, {0.43, 0.15, 0.66}, {0.93, 0.43, 0.05},
                                      {0.28, 0.65, 0.08}, {0.86, 0.1, 0.4}};
        for (int i = 0; i < 5; ++i) {
            const RetroShellColor colour = RetroShellColors::allCases().at(i);
            QCOMPARE(ZarnUI::toRaw(colour), raws.at(i));
            QCOMPARE(ZarnUI::id(colour), raws.at(i));
            // Closes the round trip: the raw name that toRaw gives leads back to the same colour.
            QCOMPARE(RetroShellColors::fromRaw(raws.at(i)), colour);
            QCOMPARE(ZarnUI::title(colour), titles.at(i));
            const QColor swatch = ZarnUI::swatch(colour);
            QCOMPARE(swatch.spec(), QColor::Rgb);
            // QColor keeps 16 bits per channel.
            constexpr double kStep = 1.0 / 65535;
            // The stored channel is a rounded multiple of the step: 0.03 * 65535 = 1966.05 is kept
            // as 1966, less than a tenth of a step off. An exact comparison would fail.
            QVERIFY(qAbs(swatch.redF() - swatches[i][0]) <= kStep);
            QVERIFY(qAbs(swatch.greenF() - swatches[i][1]) <= kStep);
            QVERIFY(qAbs(swatch.blueF() - swatches[i][2]) <= kStep);
            QCOMPARE(swatch.alphaF(), 1.0f);
        }
    }

    void frameEquality()
    {
        QCOMPARE(Frame::retroShell(RetroShellColor::blueberry), Frame::retroShell(RetroShellColor::blueberry));
        // The shell's colour takes part in equality, so two retro shells are equal only when their
        // colours are.
        QVERIFY(Frame::retroShell(RetroShellColor::blueberry) != Frame::retroShell(RetroShellColor::grape));
        QVERIFY(Frame::retroShell(RetroShellColor::blueberry) != Frame::porthole());
        QVERIFY(Frame::porthole() != Frame::photoFrame());
        QCOMPARE(Frame::dark(), Frame::dark());
    }

    void frameTable_data()
    {
        QTest::addColumn<Frame>("frame");
        // An empty name stands for a frame without an overlay, and frameTable derives from it
        // whether frameImage() should have a value.
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<qint64>("placeholderId");
        QTest::addColumn<QSizeF>("previewSize");
        QTest::addColumn<double>("contentPadding");
        QTest::addColumn<double>("padding");
        // One row for each shell colour, all with the same expected values: the colour must not
        // affect the placeholder, sizes or paddings.
        for (RetroShellColor colour : RetroShellColors::allCases()) {
            QTest::addRow("retroShell(%s)", qPrintable(ZarnUI::toRaw(colour)))
                << Frame::retroShell(colour) << QString() << "retroshell" << qint64(4605) << QSizeF(170, 170) << 20.0 << 0.0;
        }
        QTest::newRow("porthole") << Frame::porthole() << "PortholeSmallDark" << "porthole" << qint64(2676)
                                  << QSizeF(170, 170) << 8.0 << 20.0;
        QTest::newRow("photoFrame") << Frame::photoFrame() << "FrameSmallDark" << "photoframe" << qint64(2676)
                                    << QSizeF(170, 170) << 8.0 << 24.0;
        QTest::newRow("dark") << Frame::dark() << QString() << "darkminimalist" << qint64(2676) << QSizeF(170, 170) << 8.0
                              << 0.0;
        QTest::newRow("oceanWindow") << Frame::oceanWindow() << QString() << "oceanwindow" << qint64(4372)
                                     << QSizeF(338, 158) << 20.0 << 0.0;
    }

    void frameTable()
    {
        QFETCH(Frame, frame);
        QFETCH(QString, overlay);
        QFETCH(QString, placeholder);
        QFETCH(qint64, placeholderId);
        QFETCH(QSizeF, previewSize);
        QFETCH(double, contentPadding);
        QFETCH(double, padding);

        QCOMPARE(frame.frameImageName(), overlay);
        // The image and its name must go together: frameImage() has a value exactly when the row
        // names an overlay.
        QCOMPARE(frame.frameImage().has_value(), !overlay.isEmpty());
        if (frame.frameImage()) {
            QVERIFY(!frame.frameImage()->isNull());
            // The overlay is drawn on top of the wallpaper, so without an alpha channel it would
            // hide it.
            QVERIFY(frame.frameImage()->hasAlphaChannel());
            // Loading the overlay by name from the resource bundle must give the same picture as
            // the frame does.
            QCOMPARE(ZarnUI::imageNamed(overlay, QString::fromLatin1(ZarnUI::kResourceBundle)), *frame.frameImage());
        }
        QCOMPARE(frame.placeholderImageURL().fileName(), placeholder + QStringLiteral(".jpg"));
        QVERIFY(!frame.placeholderImage().isNull());
        QCOMPARE(frame.placeholderWallpaperID(), placeholderId);
        QCOMPARE(frame.previewSize(), previewSize);
        QCOMPARE(frame.contentPadding(), contentPadding);
        QCOMPARE(frame.padding(), padding);
    }

    void unreadableImagesAreEmpty()
    {
        QTemporaryDir folder;
        QFile broken(folder.filePath(QStringLiteral("broken.jpg")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file exists and begins like a JPEG but cannot be decoded, which is a different
        // failure from the missing files below.
        broken.write("\xff\xd8\xff\xe0 not really a JPEG");
        // Closing writes out the buffered bytes before imageAt opens the file by its path.
        broken.close();
        QVERIFY(ZarnUI::imageAt(QUrl::fromLocalFile(broken.fileName())).isNull());
        // A missing image is tried three ways, as a local file, as a resource URL and as a name in
        // the bundle; each must give a null image.
        QVERIFY(ZarnUI::imageAt(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.jpg")))).isNull());
        QVERIFY(ZarnUI::imageAt(ZarnUI::resourceURL(QStringLiteral("missing.jpg"))).isNull());
        QVERIFY(ZarnUI::imageNamed(QStringLiteral("Missing"), QString::fromLatin1(ZarnUI::kResourceBundle)).isNull());
    }

    void screenSizeIsTheAvailableArea()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The available geometry leaves out space the desktop reserves, such as panels, so it can
        // be smaller than the whole screen.
        QCOMPARE(ZarnUI::screenSize(*screen), QSizeF(screen->availableGeometry().size()));
    }

    void paintsTheWallpaperInItsFrame_data()
    {
        QTest::addColumn<Frame>("frame");
        // The rows cover frames without padding or overlay as well as porthole and photoFrame,
        // which have both, with paddings of 20 and 24.
        QTest::newRow("dark") << Frame::dark();
        QTest::newRow("retroShell") << Frame::retroShell(RetroShellColor::tangerine);
        QTest::newRow("oceanWindow") << Frame::oceanWindow();
        QTest::newRow("porthole") << Frame::porthole();
        QTest::newRow("photoFrame") << Frame::photoFrame();
    }

    // A 4:1 wallpaper on a square display of 100 is cropped to its middle
    // half (green, then blue), inset by the frame's padding, under the
    // frame's overlay over the whole display; the view is larger, so the
    // display is centred in it.
    void paintsTheWallpaperInItsFrame()
    {
        QFETCH(Frame, frame);
        WidgetView view(WidgetItem{QSizeF(100, 100), 1, stripes()}, frame);
        QCOMPARE(view.sizeHint(), QSize(100, 100));
        // The spare room is 40 across and 20 down, so a centred display starts at (20, 10).
        view.resize(140, 120);
        QImage painted(view.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so whatever the view does not paint
        // stays transparent, as in the reference.
        view.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);

        // The display is 20..120 × 10..110; the wallpaper is scaled to the
        // inner height s and so is 4s wide: its middle 2s, clipped to the
        // display, is green left of the centre and blue right of it.
        const QRect display(20, 10, 100, 100);
        // Padding is taken from both sides: 0 leaves 100, 20 leaves 60 and 24 leaves 52. The green
        // and blue half is twice this, at least 104 wide, so it still fills the display's width of
        // 100. Below 50, red and yellow would come into view and the reference would no longer
        // hold.
        const int inner = 100 - 2 * int(frame.padding());
        QImage reference(view.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            // The block ends this painter before the reference is compared.
            QPainter painter(&reference);
            // QRect::center() rounds down, giving 59 for rows 10 to 109, so 1 is added to reach
            // the true middle at 60. With an inner height of 60 the stripes start at row 30 and
            // end at row 89.
            const int top = display.center().y() + 1 - inner / 2;
            painter.fillRect(QRect(display.left(), top, 50, inner), Qt::green);
            painter.fillRect(QRect(display.left() + 50, top, 50, inner), Qt::blue);
            if (const auto overlay = frame.frameImage()) {
                // The overlay is scaled to the display, and smoothing keeps the result close to a
                // smoothly scaled painting.
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(display), *overlay);
            }
        }
        QString where;
        QVERIFY2(similar(painted, reference, 8, where), qPrintable(where));
    }
};

ZARN_TEST_MAIN(WidgetViewTest)
#include "tst_WidgetView.moc"
