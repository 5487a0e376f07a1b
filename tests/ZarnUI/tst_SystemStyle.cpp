// The symbol, text-style and colour tables the screens draw with.
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include "tests/support/GuardedTestMain.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace ZarnUI;

namespace {

// How many pixels carry ink, and whether all of it has the colour asked for.
struct Ink {
    // Counts any pixel whose alpha is not zero, including the faint ones whose colour is left
    // unjudged.
    int pixels = 0;
    // Starts true and is only ever cleared, so an image without ink keeps it true; it means
    // something only together with a pixel count above zero.
    bool onlyThatColour = true;
};

// Reads the image pixel by pixel through pixelColor, which gives unpremultiplied channels. A pixel
// with alpha 1 to 63 adds to the count but cannot fail the colour check.
Ink inkOf(const QImage& image, const QColor& colour)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ++ink.pixels;
            // Faint antialiased edges lose precision when unpremultiplied.
            if (pixel.alpha() < 64) continue;
            // Allows 8 steps either way for rounding: when 10 is asked for in red, 2 to 18 pass.
            const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
            if (!near(pixel.red(), colour.red()) || !near(pixel.green(), colour.green()) || !near(pixel.blue(), colour.blue()))
                ink.onlyThatColour = false;
        }
    return ink;
}

}  // namespace

// Qt Test pairs each slot with the one of the same name ending in _data: that one fills the rows,
// then the test runs once for each row and QFETCH reads the columns by name. A column's name and
// type must therefore agree in both slots.
class tst_SystemStyle : public QObject {
    Q_OBJECT

private slots:
    void everySymbolIsDrawn_data()
    {
        QTest::addColumn<QString>("name");
        // The rows come from the table itself, so a symbol added to names() is tested without a
        // change here.
        for (const QString& name : SystemSymbol::names()) QTest::newRow(qPrintable(name)) << name;
    }

    // Each drawing puts ink inside its square, in the colour asked for, and
    // leaves the square's border clear (nothing is cut off at the edge).
    void everySymbolIsDrawn()
    {
        QFETCH(QString, name);
        const QColor colour(10, 120, 200);
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory; without the fill, inkOf would count leftovers
        // as ink.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QVERIFY(SystemSymbol::draw(painter, name, QRectF(4, 4, 40, 40), colour));
        // Ending the painter completes the drawing before the pixels are read.
        painter.end();
        const Ink ink = inkOf(image, colour);
        // A blank drawing would pass the colour check below, so this asks for more than 40 of the
        // square's 1600 pixels first.
        QVERIFY2(ink.pixels > 40, qPrintable(QString::number(ink.pixels)));
        QVERIFY(ink.onlyThatColour);
        // The square spans rows 4 to 43. The strips tested are rows 0 to 2 and 45 to 47, which
        // leaves a row beside each edge for antialiasing.
        QCOMPARE(inkOf(image.copy(0, 0, 48, 3), colour).pixels, 0);
        QCOMPARE(inkOf(image.copy(0, 45, 48, 3), colour).pixels, 0);

        QVERIFY(!SystemSymbol::drawnIcon(name).isNull());
        QVERIFY(!SystemSymbol::icon(name).isNull());
        // A size of 24 at a pixel ratio of 2 gives 48 device pixels, while the size in layout
        // units stays 24.
        const QPixmap pixmap = SystemSymbol::pixmap(name, 24, colour, 2.0);
        QCOMPARE(pixmap.size(), QSize(48, 48));
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(24, 24));
        QVERIFY(inkOf(pixmap.toImage(), colour).pixels > 0);
    }

    // Names the table lacks give nothing to draw, not someone else's symbol.
    void unknownSymbols_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("sparkles.rectangle.stack");
        QTest::newRow("case differs") << QStringLiteral("XMark");
        QTest::newRow("a theme name") << QStringLiteral("window-close-symbolic");
    }

    void unknownSymbols()
    {
        QFETCH(QString, name);
        QVERIFY(!SystemSymbol::isKnown(name));
        QVERIFY(SystemSymbol::icon(name).isNull());
        QVERIFY(SystemSymbol::drawnIcon(name).isNull());
        QVERIFY(SystemSymbol::pixmap(name, 24, Qt::white).isNull());
        QCOMPARE(SystemSymbol::themeName(name), std::nullopt);
        // The image stays unfilled because only draw's return value is tested and no pixel is
        // read.
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        QVERIFY(!SystemSymbol::draw(painter, name, QRectF(0, 0, 8, 8), Qt::white));
    }

    // Sizes keep the design's ratios to the body text, on whatever base font
    // the desktop gives; the headline is the bold one.
    void textStylesScaleWithTheBaseFont_data()
    {
        QTest::addColumn<QString>("styleName");
        // The size expected when the base font is 26 pixels high: title at 44 is 44/26 of the
        // body.
        QTest::addColumn<int>("pixelsAtBody26");
        QTest::addColumn<int>("weight");
        QTest::newRow("largeTitle") << "largeTitle" << 52 << int(QFont::Normal);
        QTest::newRow("title") << "title" << 44 << int(QFont::Normal);
        QTest::newRow("title3") << "title3" << 30 << int(QFont::Normal);
        QTest::newRow("headline") << "headline" << 26 << int(QFont::Bold);
        QTest::newRow("body") << "body" << 26 << int(QFont::Normal);
        QTest::newRow("callout") << "callout" << 24 << int(QFont::Normal);
        QTest::newRow("subheadline") << "subheadline" << 22 << int(QFont::Normal);
        QTest::newRow("footnote") << "footnote" << 20 << int(QFont::Normal);
        QTest::newRow("caption2") << "caption2" << 20 << int(QFont::Medium);
    }

    void textStylesScaleWithTheBaseFont()
    {
        QFETCH(QString, styleName);
        QFETCH(int, pixelsAtBody26);
        QFETCH(int, weight);
        const std::optional<TextStyle> style = textStyleFromName(styleName);
        // QVERIFY leaves the test on failure, so the optional is never dereferenced while empty.
        QVERIFY(style);
        QFont base;
        base.setPixelSize(26);
        const QFont styled = font(*style, base);
        // QFontInfo reports the size of the font actually resolved, which also works for a base
        // set in points, where QFont::pixelSize() is -1.
        QCOMPARE(QFontInfo(styled).pixelSize(), pixelsAtBody26);
        QCOMPARE(int(styled.weight()), weight);
        QFont pointBase;
        pointBase.setPointSizeF(13 * 0.75);  // a base given in points scales the same way
        // At 96 dpi, 9.75 points are 13 pixels, so largeTitle should be 52 * 13 / 26 = 26. The
        // margin of one pixel covers rounding at other resolutions.
        QVERIFY(std::abs(QFontInfo(font(*style, pointBase)).pixelSize() - pixelsAtBody26 * QFontInfo(pointBase).pixelSize() / 26) <= 1);
    }

    void fixedSizeFonts()
    {
        const QFont symbolFont = systemFont(48);
        QCOMPARE(symbolFont.pixelSize(), 48);
        QCOMPARE(int(systemFont(18, QFont::Medium).weight()), int(QFont::Medium));
        QFont base;
        base.setPixelSize(20);
        // 20 * 0.85 = 17.
        QCOMPARE(relativeFont(base, 0.85).pixelSize(), 17);
        // Style names are case-sensitive: "title" is found in the table above, "Title" is not.
        QCOMPARE(textStyleFromName(QStringLiteral("Title")), std::nullopt);
    }

    // Label colours are the palette's text at the label's strength, so a
    // subtree given the dark palette gets light labels.
    void coloursFollowThePalette()
    {
        const QPalette dark = darkPalette();
        QVERIFY(isDark(dark));
        QPalette light;
        // Both colours are set by hand so the light case does not depend on the desktop's default
        // palette.
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QVERIFY(!isDark(light));

        QCOMPARE(color(SystemColor::secondary, light).rgba(), QColor(0, 0, 0, 128).rgba());
        // rgb() leaves the alpha out, so this compares the base colour alone; the strengths are
        // compared in the next two lines.
        QCOMPARE(color(SystemColor::secondary, dark).rgb(), dark.color(QPalette::WindowText).rgb());
        QVERIFY(color(SystemColor::tertiary, dark).alphaF() < color(SystemColor::secondary, dark).alphaF());
        QVERIFY(color(SystemColor::quaternary, dark).alphaF() < color(SystemColor::tertiary, dark).alphaF());
        QCOMPARE(color(SystemColor::red, light), QColor(0xFF, 0x3B, 0x30));
        QCOMPARE(color(SystemColor::red, dark), QColor(0xFF, 0x45, 0x3A));
        QCOMPARE(color(SystemColor::grey, light), QColor(0x8E, 0x8E, 0x93));
        QCOMPARE(color(SystemColor::windowBackground, dark), dark.color(QPalette::Window));
        QCOMPARE(color(SystemColor::link, dark), dark.color(QPalette::Link));
        // The opacity multiplies the alpha already there: 128 * 0.5 = 64. Replacing it would give
        // about 128.
        QCOMPARE(withOpacity(QColor(255, 255, 255, 128), 0.5).alpha(), 64);
        // A factor above 1 is capped at full opacity.
        QCOMPARE(withOpacity(Qt::white, 2).alpha(), 255);
    }
};

ZARN_TEST_MAIN(tst_SystemStyle)
#include "tst_SystemStyle.moc"
