// The grid views under the offscreen platform: their height, equal cells,
// cells made only as they come into view, and the framed cells of the simple
// grid.
#include "ZarnUI/AutoGridView.h"

#include "tests/support/GuardedTestMain.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <set>

using ZarnUI::AutoGridView;
using ZarnUI::GridLayoutResult;
using ZarnUI::SimpleAutoGridView;

namespace {

// Cells 120 wide (180 high at a ratio of 1.5) in 3 columns with a gap of 16:
// three of them with their gaps fill 392 points, and 180 is exactly 0.3 of 600.
constexpr double kRatio = 1.5;
constexpr double kExpectedHeightRatio = 0.3;
constexpr double kMinimumWidth = 100;
const QSizeF kContainer(392, 600);

// A factory of plain cells that counts its calls and keeps their sizes.
struct CountingFactory {
    int calls = 0;
    std::set<qsizetype> indices;
    QList<QSizeF> sizes;

    AutoGridView::CellFactory factory()
    {
        return [this](qsizetype index, double width, double height, QWidget* parent) {
            ++calls;
            indices.insert(index);
            sizes << QSizeF(width, height);
            return new QWidget(parent);
        };
    }
};

// A grid in a shown scroll area whose viewport is the container.
struct ScrolledGrid {
    CountingFactory made;
    QScrollArea area;
    AutoGridView* grid;

    explicit ScrolledGrid(qsizetype count)
    {
        grid = new AutoGridView(kRatio, kExpectedHeightRatio, kMinimumWidth, made.factory());
        grid->setItemCount(count);
        grid->setContainerSize(kContainer);
        area.setWidgetResizable(true);
        area.setWidget(grid);
        area.resize(kContainer.toSize() + QSize(40, 0));
        area.show();
    }
};

}  // namespace

class AutoGridViewTest : public QObject {
    Q_OBJECT

private slots:
    void gridHeight_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("rows");
        QTest::addColumn<double>("height");
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0) << 0.0;
        QTest::newRow("one item: no gap") << qsizetype(1) << qsizetype(1) << 180.0;
        QTest::newRow("six items: two full rows") << qsizetype(6) << qsizetype(2) << 2 * 180.0 + 16;
        QTest::newRow("seven items: a partly filled row") << qsizetype(7) << qsizetype(3) << 572.0;
    }

    void gridHeight()
    {
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, rows);
        QFETCH(double, height);
        ScrolledGrid scrolled(count);
        AutoGridView& grid = *scrolled.grid;
        QCOMPARE(grid.layoutResult(), (GridLayoutResult{120, 16, 3}));
        QCOMPARE(grid.cellHeight(), 180.0);
        QCOMPARE(grid.rowCount(), rows);
        QCOMPARE(grid.gridHeight(), height);
        QCOMPARE(grid.height(), int(height));
        QCOMPARE(grid.sizeHint().height(), int(height));

        // Every item has a cell, all of one size, placed in rows of three.
        QVERIFY(QTest::qWaitForWindowExposed(&scrolled.area));
        QCOMPARE(scrolled.made.calls, int(count));
        for (qsizetype index = 0; index < count; ++index) {
            QWidget* cell = grid.cell(index);
            QVERIFY(cell);
            QCOMPARE(cell->size(), QSize(120, 180));
            QCOMPARE(cell->y(), int(index / 3) * 196);
            QCOMPARE(cell->x() - grid.cell(0)->x(), int(index % 3) * 136);
        }
        for (const QSizeF& size : scrolled.made.sizes) QCOMPARE(size, QSizeF(120, 180));
    }

    // A container without area: one column of cells without size, no height.
    void containerWithoutArea()
    {
        CountingFactory made;
        AutoGridView grid(kRatio, kExpectedHeightRatio, kMinimumWidth, made.factory());
        grid.setItemCount(5);
        grid.setContainerSize(QSizeF(0, 600));
        grid.show();
        QCOMPARE(grid.layoutResult(), (GridLayoutResult{0, 0, 1}));
        QCOMPARE(grid.rowCount(), 5);
        QCOMPARE(grid.gridHeight(), 0.0);
        QCOMPARE(grid.height(), 0);
    }

    void largeCollectionMakesOnlyCellsInView()
    {
        constexpr qsizetype kCount = 10'000;
        ScrolledGrid scrolled(kCount);
        AutoGridView& grid = *scrolled.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&scrolled.area));
        QCOMPARE(grid.height(), 3334 * 180 + 3333 * 16);

        // The first screenful (600 of 196-point rows: 4 rows) and a row beyond.
        QVERIFY(grid.cell(0));
        QVERIFY(grid.cell(11));
        QVERIFY(!grid.cell(200));
        const int firstScreen = scrolled.made.calls;
        QVERIFY2(firstScreen <= 18, qPrintable(QString::number(firstScreen)));

        // To the end and halfway back: each jump makes one screenful more.
        QScrollBar* bar = scrolled.area.verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(grid.cell(kCount - 1));
        bar->setValue(bar->maximum() / 2);
        QVERIFY(grid.cell(kCount / 2));
        // A small step down makes the next row only.
        const int beforeStep = scrolled.made.calls;
        bar->setValue(bar->value() + 196);
        QVERIFY(scrolled.made.calls - beforeStep <= 3);

        // A few screenfuls in all, far from every item.
        QVERIFY2(scrolled.made.calls < 100, qPrintable(QString::number(scrolled.made.calls)));
        QCOMPARE(int(scrolled.made.indices.size()), scrolled.made.calls);
        QCOMPARE(grid.cellCount(), qsizetype(scrolled.made.calls));
    }

    // With a release distance of two views, the cells far from the view go as
    // the grid scrolls from top to bottom, except the one holding the focus,
    // and are made again, in place, when their rows come back.
    void farCellsAreReleasedAndMadeAgain_data()
    {
        QTest::addColumn<bool>("focused");  // the second cell holds the keyboard focus
        QTest::newRow("no focus") << false;
        QTest::newRow("a cell with the focus") << true;
    }

    void farCellsAreReleasedAndMadeAgain()
    {
        QFETCH(bool, focused);
        constexpr qsizetype kCount = 3'000;
        ScrolledGrid scrolled(kCount);
        AutoGridView& grid = *scrolled.grid;
        grid.setReleaseDistance(2);
        QCOMPARE(grid.releaseDistance(), 2.0);
        QVERIFY(QTest::qWaitForWindowExposed(&scrolled.area));
        QPointer<QWidget> second = grid.cell(1);
        QVERIFY(second);
        if (focused) {
            scrolled.area.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&scrolled.area));
            second->setFocusPolicy(Qt::StrongFocus);
            second->setFocus();
            QCOMPARE(QApplication::focusWidget(), second.data());
        }

        // The view (at most 600 points), two views above and below it, rows of
        // 196 points: at most 17 rows of 3 cells, and the focused one.
        const qsizetype bound = 17 * 3 + (focused ? 1 : 0);
        const auto liveCells = [&] { return grid.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(); };
        QScrollBar* bar = scrolled.area.verticalScrollBar();
        qsizetype most = 0;
        for (int step = 0; step < 10'000 && bar->value() < bar->maximum(); ++step) {
            bar->setValue(bar->value() + bar->pageStep());
            QCOMPARE(liveCells(), grid.cellCount());
            most = std::max(most, grid.cellCount());
        }
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(grid.cell(kCount - 1));
        QVERIFY2(most <= bound, qPrintable(QStringLiteral("%1 of at most %2").arg(most).arg(bound)));
        QVERIFY(!grid.cell(0));
        QCOMPARE(bool(second), focused);
        QCOMPARE(grid.cell(1) != nullptr, focused);

        const int before = scrolled.made.calls;
        bar->setValue(0);
        QWidget* first = grid.cell(0);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->geometry(), grid.cellGeometry(0));
        QVERIFY(scrolled.made.calls > before);
    }

        // However deep in the scrolled widget the grid sits, and whether a scroll
    // area or its owner's own code moves that widget, the rows in view get
    // their cells, the last one's too.
    void scrolledFromAnyDepth_data()
    {
        QTest::addColumn<int>("depth");  // widgets between the moved one and the grid
        QTest::addColumn<bool>("byHand");
        QTest::newRow("the scroll area's widget") << 0 << false;
        QTest::newRow("inside the scroll area's widget") << 1 << false;
        QTest::newRow("two widgets deep") << 2 << false;
        QTest::newRow("inside a widget its owner moves") << 1 << true;
    }

    void scrolledFromAnyDepth()
    {
        QFETCH(int, depth);
        QFETCH(bool, byHand);
        constexpr qsizetype kCount = 40;
        CountingFactory made;
        auto* grid = new AutoGridView(kRatio, kExpectedHeightRatio, kMinimumWidth, made.factory());
        grid->setItemCount(kCount);
        grid->setContainerSize(kContainer);
        QWidget* moved = grid;
        for (int level = 0; level < depth; ++level) {
            auto* holder = new QWidget;
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 16, 0, 0);
            layout->addWidget(moved);
            moved = holder;
        }
        QScrollArea area;
        QWidget clip;
        QWidget* window = &clip;
        if (byHand) {
            clip.resize(kContainer.toSize());
            moved->setParent(&clip);
            moved->resize(kContainer.toSize().width(), moved->sizeHint().height());
            moved->show();
        } else {
            area.setWidgetResizable(true);
            area.setWidget(moved);
            area.resize(kContainer.toSize() + QSize(40, 0));
            window = &area;
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(grid->cell(0));
        QVERIFY(!grid->cell(kCount - 1));

        if (byHand) {
            moved->move(0, -(moved->height() - clip.height()) / 2);
            QVERIFY(grid->cell(kCount / 2));
            moved->move(0, clip.height() - moved->height());
        } else {
            QScrollBar* bar = area.verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
            QVERIFY(grid->cell(kCount / 2));
            bar->setValue(bar->maximum());
        }
        QVERIFY(grid->cell(kCount - 1));
        QVERIFY(grid->cell(kCount - 1)->isVisible());
    }

    // The viewport is the container: resizing it lays the grid out again.
    void followsItsContainer()
    {
        CountingFactory made;
        QScrollArea area;
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* grid = new AutoGridView(kRatio, kExpectedHeightRatio, kMinimumWidth, made.factory());
        grid->setItemCount(7);
        area.setWidgetResizable(true);
        area.setWidget(grid);
        grid->followContainer(area.viewport());
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        area.resize(area.size() - area.viewport()->size() + kContainer.toSize());
        QTRY_COMPARE(grid->containerSize(), kContainer);
        QCOMPARE(grid->layoutResult(), (GridLayoutResult{120, 16, 3}));
        QCOMPARE(grid->height(), 572);

        QSignalSpy changed(grid, &AutoGridView::layoutChanged);
        area.resize(area.size() + QSize(408, 0));
        QTRY_COMPARE(grid->containerSize(), QSizeF(800, 600));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(grid->layoutResult().columnCount, 6);
        // The cells made before took the new size.
        QCOMPARE(grid->cell(0)->width(), int(std::lround(grid->cellWidth())));
        QCOMPARE(grid->cell(0)->height(), int(std::lround(grid->cellHeight())));
    }

    void itemCountChangesKeepTheCellsThatRemain()
    {
        ScrolledGrid scrolled(4);
        AutoGridView& grid = *scrolled.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&scrolled.area));
        QPointer<QWidget> first = grid.cell(0);
        QPointer<QWidget> last = grid.cell(3);

        grid.setItemCount(7);
        QCOMPARE(grid.cell(0), first.data());
        QVERIFY(grid.cell(6));
        QCOMPARE(grid.height(), 572);

        grid.setItemCount(3);
        QVERIFY(!last);
        QVERIFY(!grid.cell(3));
        QCOMPARE(grid.cell(0), first.data());

        grid.reloadCells();
        QVERIFY(!first);
        QVERIFY(grid.cell(0));
        QCOMPARE(grid.cellCount(), 3);
    }

    // The simple grid: a minimum width of 100, contents at the cell's size.
    void simpleGridFramesItsCells()
    {
        QList<qsizetype> asked;
        SimpleAutoGridView grid(1, 0.25, [&](qsizetype index, QWidget* parent) -> QWidget* {
            asked << index;
            auto* content = new QLabel(QString::number(index), parent);
            if (index == 1) content->setFixedSize(50, 40);
            return content;
        });
        grid.setItemCount(3);
        grid.setContainerSize(QSizeF(250, 400));
        grid.resize(250, grid.height());
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        QCOMPARE(grid.minimumItemWidth(), 100.0);
        QCOMPARE(grid.layoutResult(),
                 ZarnUI::AdaptiveGridLayout::calculate(1, 0.25, 100, QSizeF(250, 400)));
        QCOMPARE(grid.layoutResult(), (GridLayoutResult{117, 16, 2}));
        QCOMPARE(asked, (QList<qsizetype>{0, 1, 2}));
        const auto content = [&](qsizetype index) { return grid.cell(index)->findChild<QLabel*>(); };
        QCOMPARE(content(0)->geometry(), QRect(0, 0, 117, 117));
        QCOMPARE(content(2)->size(), QSize(117, 117));
        // A content of a fixed size is centred in its cell.
        QCOMPARE(content(1)->geometry(), QRect((117 - 50) / 2, (117 - 40) / 2, 50, 40));
    }
};

ZARN_TEST_MAIN(AutoGridViewTest)
#include "tst_AutoGridView.moc"
