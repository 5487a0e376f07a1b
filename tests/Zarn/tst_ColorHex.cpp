/*
 * Checks how hexadecimal text and integers turn into colours and how single components of a colour
 * are then replaced. The parsing cases are tables: a slot ending in _data fills the rows, and Qt
 * Test runs the slot of the same name once for each row. Parsed values are compared as
 * floating-point components, finished colours mostly as 8-bit channels, except where a component
 * outside 0 to 1 has to stay visible. The cases share no state, so their order does not matter.
 */
#include "Zarn/Settings/ColorHex.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using Zarn::ColorComponents;

Q_DECLARE_METATYPE(ColorComponents)

namespace QTest {
// Qt Test calls this to print both sides of a failed comparison. Seventeen significant digits tell
// any two different doubles apart. The text must come from qstrdup, because Qt Test frees it with
// delete[].
template <>
char* toString(const ColorComponents& c)
{
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)").arg(c.red, 0, 'g', 17).arg(c.green, 0, 'g', 17)
                       .arg(c.blue, 0, 'g', 17).arg(c.alpha, 0, 'g', 17).toUtf8().constData());
}
}  // namespace QTest

namespace {

constexpr float kAlpha = 0.3f;
// The float 0.3 widened to double is about 0.300000012, so expected values go through the same
// float instead of using the double 0.3.
const double given = double(kAlpha);

ColorComponents black(double alpha = given) { return {0, 0, 0, alpha}; }

}  // namespace

class ColorHexTest : public QObject {
    Q_OBJECT

private slots:
    void parsesText_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<ColorComponents>("expected");
        const ColorComponents orange{1, 0x88 / 255.0, 0, given};

        QTest::newRow("#RGB") << "#FFF" << ColorComponents{1, 1, 1, given};
        QTest::newRow("RGB") << "FFF" << ColorComponents{1, 1, 1, given};
        QTest::newRow("0xRGB") << "0xFFF" << ColorComponents{1, 1, 1, given};
        // One digit is divided by 15: 8 / 15 is the same share as 0x88 / 255.
        QTest::newRow("nibbles over 15") << "#F80" << ColorComponents{1, 8 / 15.0, 0, given};
        QTest::newRow("#RGBA") << "#FFF8" << ColorComponents{1, 1, 1, 8 / 15.0};
        QTest::newRow("#RRGGBB") << "#FF8800" << orange;
        QTest::newRow("lower case") << "ff8800" << orange;
        QTest::newRow("0xRRGGBB") << "0xFF8800" << orange;
        QTest::newRow("RRGGBBAA ignores the alpha argument") << "#FF880080" << ColorComponents{1, 0x88 / 255.0, 0, 0x80 / 255.0};
        // With eight digits the last two are the alpha, so this black is fully transparent, while
        // six zeros keep the alpha argument.
        QTest::newRow("eight zeros") << "00000000" << black(0);
        QTest::newRow("six zeros") << "000000" << black();
        QTest::newRow("empty") << "" << black();
        QTest::newRow("one digit") << "F" << black();
        QTest::newRow("two digits") << "#FF" << black();
        QTest::newRow("five after #") << "#FFFFF" << black();
        QTest::newRow("seven without prefix") << "FFFFFFF" << black();
        QTest::newRow("nine digits") << "FFFFFFFFF" << black();
        // The text counts as eight characters, so the value 0x00123456 is split as RRGGBBAA: red
        // 00, green 12, blue 34, alpha 56.
        QTest::newRow("upper-case 0X is no prefix") << "0X123456" << ColorComponents{0, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0};
        QTest::newRow("leading space counts") << " FFFFFF" << black();
        // Four characters after the # select RGBA, but the value read is 0x0FFF, so red gets the
        // missing leading zero.
        QTest::newRow("space after # counts but is skipped") << "# FFF" << ColorComponents{0, 1, 1, 1};
        QTest::newRow("no digits") << "#GGGGGG" << black();
        // Six characters select RRGGBB, yet reading stops at G with the value 0x0000FF, which is
        // pure blue.
        QTest::newRow("digits up to the first other") << "#FFGG00" << ColorComponents{0, 0, 1, given};
        // Five UTF-16 units but four characters: counted as RGB, read up to
        // the accent.
        QTest::newRow("counted in characters") << QStringLiteral("#F\u0301FF") << ColorComponents{0, 0, 1, given};
    }
    void parsesText()
    {
        QFETCH(QString, hex);
        QFETCH(ColorComponents, expected);
        QCOMPARE(Zarn::hexColorComponents(hex, kAlpha), expected);
    }

    void parsesIntegers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ColorComponents>("expected");
        QTest::newRow("padded to six") << qint64(0x88) << "000088" << ColorComponents{0, 0, 0x88 / 255.0, given};
        QTest::newRow("six digits") << qint64(0xFF8800) << "FF8800" << ColorComponents{1, 0x88 / 255.0, 0, given};
        QTest::newRow("seven digits") << qint64(0x1234567) << "1234567" << black();
        QTest::newRow("eight digits") << qint64(0x12345678) << "12345678"
                                      << ColorComponents{0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0};
        QTest::newRow("beyond 32 bits") << qint64(0x1FF880080) << "1FF880080" << black();
        // The 64 bits of -1 are written as sixteen F digits, a length that is refused.
        QTest::newRow("negative") << qint64(-1) << "FFFFFFFFFFFFFFFF" << black();
    }
    void parsesIntegers()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QFETCH(ColorComponents, expected);
        QCOMPARE(Zarn::hexText(value), text);
        QCOMPARE(Zarn::rgba(Zarn::colorWithHex(value, kAlpha)), Zarn::rgba(Zarn::colorWithHex(text, kAlpha)));
        QCOMPARE(Zarn::hexColorComponents(text, kAlpha), expected);
    }

    void makesColours()
    {
        QCOMPARE(Zarn::colorWithHex(QStringLiteral("#FF880080"), 1).rgba(), qRgba(0xFF, 0x88, 0, 0x80));
        QCOMPARE(Zarn::hexNSColor(QStringLiteral("FFF")).rgba(), qRgba(0xFF, 0xFF, 0xFF, 0xFF));
        QCOMPARE(Zarn::hexNSColor(0x88).rgba(), qRgba(0, 0, 0x88, 0xFF));
        // Half of 255 is 127.5, which is expected to round up to 0x80.
        QCOMPARE(Zarn::colorWithRGB(255, 136, 0, 0.5f).rgba(), qRgba(0xFF, 0x88, 0, 0x80));
    }

    void replacesComponents()
    {
        const QColor opaqueBlack = Zarn::hexNSColor(QStringLiteral("000000"));
        QCOMPARE(Zarn::withRed(opaqueBlack, 255).rgba(), qRgba(0xFF, 0, 0, 0xFF));
        QCOMPARE(Zarn::withGreen(opaqueBlack, 255).rgba(), qRgba(0, 0xFF, 0, 0xFF));
        QCOMPARE(Zarn::withBlue(opaqueBlack, 255).rgba(), qRgba(0, 0, 0xFF, 0xFF));
        QCOMPARE(Zarn::withAlpha(Zarn::hexNSColor(QStringLiteral("FF8800")), 0.5f).rgba(), qRgba(0xFF, 0x88, 0, 0x80));
        // Out of range is passed on, not clamped.
        QCOMPARE(Zarn::rgba(Zarn::withRed(opaqueBlack, 510)).red, 2.0);
        // Components are divided by 255: 510 above gives 2.0, and -255 gives -1.0 here.
        QCOMPARE(Zarn::rgba(Zarn::colorWithRGB(-255, 0, 0, 1)).red, -1.0);
        // Another colour model is read in RGB.
        QCOMPARE(Zarn::rgba(QColor::fromHsv(0, 255, 255)), (ColorComponents{1, 0, 0, 1}));
    }

    void drawsSwatch()
    {
        const QImage swatch = Zarn::swatchImage(Zarn::hexNSColor(QStringLiteral("#FF8800")), 3, 2);
        QCOMPARE(swatch.size(), QSize(3, 2));
        QCOMPARE(swatch.pixel(0, 0), qRgba(0xFF, 0x88, 0, 0xFF));
        QCOMPARE(swatch.pixel(2, 1), qRgba(0xFF, 0x88, 0, 0xFF));
        QVERIFY(Zarn::swatchImage(Qt::red, 0, 2).isNull());
    }
};

// QColor and QImage work without a GUI application, so this test needs no display.
ZARN_TEST_GUILESS_MAIN(ColorHexTest)
#include "tst_ColorHex.moc"
