// The layout calculation of the adaptive grid: the worked examples, ties,
// the minimum width boundary and input outside every sensible range.
#include "ZarnUI/AdaptiveGridLayout.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

#include <limits>

using ZarnUI::AdaptiveGridLayout;
using ZarnUI::GridLayoutResult;

Q_DECLARE_METATYPE(GridLayoutResult)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

QString text(const GridLayoutResult& result)
{
    return QStringLiteral("(%1, %2, %3)")
        .arg(result.wallpaperWidth, 0, 'g', 17)
        .arg(result.columnGap, 0, 'g', 17)
        .arg(result.columnCount);
}

}  // namespace

class AdaptiveGridLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void calculate_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("expectedHeightRatio");
        QTest::addColumn<double>("minimumItemWidth");
        QTest::addColumn<QSizeF>("container");
        QTest::addColumn<GridLayoutResult>("expected");

        const GridLayoutResult empty{0, 0, 1};
        // The worked examples.
        QTest::newRow("207 wide: bound 1, one column") << 1.618 << 0.32 << 100.0 << QSizeF(207, 600) << GridLayoutResult{207, 0, 1};
        QTest::newRow("208 wide: two of exactly the minimum") << 1.618 << 0.32 << 100.0 << QSizeF(208, 600) << GridLayoutResult{100, 8, 2};
        QTest::newRow("800 wide: six columns") << 1.618 << 0.32 << 100.0 << QSizeF(800, 600) << GridLayoutResult{120, 16, 6};
        QTest::newRow("landscape 800x600") << 0.5625 << 0.3 << 100.0 << QSizeF(800, 600) << GridLayoutResult{256, 16, 3};
        QTest::newRow("landscape 1200x800") << 0.5625 << 0.3 << 100.0 << QSizeF(1200, 800)
                                            << GridLayoutResult{(1200.0 - 32.0) / 3.0, 16, 3};
        QTest::newRow("square 250x400") << 1.0 << 0.25 << 100.0 << QSizeF(250, 400) << GridLayoutResult{117, 16, 2};

        // The minimum width: an item exactly that wide is eligible (gap 9),
        // the next gap's 99.5 is not; a hair more minimum skips the gap of 9.
        QTest::newRow("item exactly the minimum") << 1.618 << 0.32 << 100.0 << QSizeF(209, 600) << GridLayoutResult{100, 9, 2};
        QTest::newRow("item a hair narrower") << 1.618 << 0.32 << 100.0000001 << QSizeF(209, 600)
                                              << GridLayoutResult{100.5, 8, 2};

        // No aspect wish: six and seven columns of whole widths score exactly
        // the same, and the fewer columns stay.
        QTest::newRow("no height wish, tie") << 1.618 << 0.0 << 100.0 << QSizeF(824, 600) << GridLayoutResult{124, 16, 6};
        QTest::newRow("infinite ratio, tie") << kInfinity << 0.32 << 100.0 << QSizeF(824, 600) << GridLayoutResult{124, 16, 6};
        QTest::newRow("negative ratio, tie") << -1.618 << 0.32 << 100.0 << QSizeF(824, 600) << GridLayoutResult{124, 16, 6};
        QTest::newRow("infinite height, tie") << 1.618 << 0.32 << 100.0 << QSizeF(824, kInfinity) << GridLayoutResult{124, 16, 6};
        QTest::newRow("huge ratio, tie") << 1e308 << 0.32 << 100.0 << QSizeF(824, 600) << GridLayoutResult{124, 16, 6};

        // Scores that are not numbers never win: one container-wide column.
        QTest::newRow("ratio not a number") << kNaN << 0.32 << 100.0 << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};
        QTest::newRow("height wish not a number") << 1.618 << kNaN << 100.0 << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};

        // Containers without area.
        QTest::newRow("zero width") << 1.618 << 0.32 << 100.0 << QSizeF(0, 600) << empty;
        QTest::newRow("negative width") << 1.618 << 0.32 << 100.0 << QSizeF(-800, 600) << empty;
        QTest::newRow("zero height") << 1.618 << 0.32 << 100.0 << QSizeF(800, 0) << empty;
        QTest::newRow("negative height") << 1.618 << 0.32 << 100.0 << QSizeF(800, -1) << empty;
        QTest::newRow("width not a number") << 1.618 << 0.32 << 100.0 << QSizeF(kNaN, 600) << empty;
        QTest::newRow("height not a number") << 1.618 << 0.32 << 100.0 << QSizeF(800, kNaN) << empty;
        QTest::newRow("negative infinite width") << 1.618 << 0.32 << 100.0 << QSizeF(-kInfinity, 600) << empty;

        // The minimum width below -8 leaves a negative bound: one column.
        QTest::newRow("minimum below -8") << 1.618 << 0.32 << -8.5 << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};
        QTest::newRow("minimum -infinity") << 1.618 << 0.32 << -kInfinity << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};
        QTest::newRow("minimum infinite") << 1.618 << 0.32 << kInfinity << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};
        QTest::newRow("minimum wider than the container") << 1.618 << 0.32 << 1000.0 << QSizeF(800, 600) << GridLayoutResult{800, 0, 1};

        // Outside the calculation's domain: refused up front.
        QTest::newRow("infinite width") << 1.618 << 0.32 << 100.0 << QSizeF(kInfinity, 600) << empty;
        QTest::newRow("minimum exactly -8") << 1.618 << 0.32 << -8.0 << QSizeF(800, 600) << empty;
        QTest::newRow("minimum not a number") << 1.618 << 0.32 << kNaN << QSizeF(800, 600) << empty;
        QTest::newRow("minimum a hair above -8") << 1.618 << 0.32 << -8.0 + 1e-12 << QSizeF(800, 600) << empty;
        QTest::newRow("bound beyond 64 bits") << 1.618 << 0.32 << 100.0 << QSizeF(1e300, 600) << empty;
        QTest::newRow("width for minutes of scoring") << 1.618 << 0.32 << 100.0 << QSizeF(1e9, 600) << empty;
    }

    void calculate()
    {
        QFETCH(double, ratio);
        QFETCH(double, expectedHeightRatio);
        QFETCH(double, minimumItemWidth);
        QFETCH(QSizeF, container);
        QFETCH(GridLayoutResult, expected);
        const GridLayoutResult result =
            AdaptiveGridLayout::calculate(ratio, expectedHeightRatio, minimumItemWidth, container);
        // Exact: ties are decided by exact scores.
        QVERIFY2(result == expected, qPrintable(text(result) + QStringLiteral(" != ") + text(expected)));
    }

    // The largest column bound still answered, and one past it refused.
    void columnBoundLimit()
    {
        const double limit = double(AdaptiveGridLayout::kMaximumColumnBound);
        // (W + 8) / (0 + 8) columns of at least 0 wide.
        const GridLayoutResult atLimit = AdaptiveGridLayout::calculate(1, 0.01, 0, QSizeF(limit * 8 - 8, 1000));
        QVERIFY(atLimit.columnCount >= 2);
        QVERIFY(atLimit.wallpaperWidth > 0);
        QCOMPARE(AdaptiveGridLayout::calculate(1, 0.01, 0, QSizeF((limit + 1) * 8 - 8, 1000)), (GridLayoutResult{0, 0, 1}));
    }
};

ZARN_TEST_APPLESS_MAIN(AdaptiveGridLayoutTest)
#include "tst_AdaptiveGridLayout.moc"
