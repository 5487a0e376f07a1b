/*
 * Drives settings rows in a shown window and checks what a user would meet: which clicks run an
 * action, how a pressed row looks, where titles start and how details draw. RowsForm stacks three
 * rows whose callbacks raise separate slots of `clicks`, so a hit on the wrong row shows up. The
 * mouse tests turn a point of a widget into window coordinates and send the event to the window
 * handle, which leaves the choice of receiver to Qt. Geometry is read after the window is exposed,
 * once the layout has run. The last test needs no row: it checks flat buttons on a plain form.
 */
#include "Zarn/Settings/SettingsIcon.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include "ZarnUI/Style/SystemColor.h"

#include "tests/support/GuardedTestMain.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using Zarn::SettingsRow;

namespace {

// A form of three rows: with a detail and a chevron, without a detail, and
// with an empty title under an oversized icon.
struct RowsForm {
    // The callbacks capture `this`, so the form has to stay where it was built; its QWidget member
    // already rules out copying.
    RowsForm()
    {
        auto* layout = new QVBoxLayout(&window);
        withDetail = new SettingsRow(QStringLiteral("gearshape"), QStringLiteral("Automatic Change"),
                                     Zarn::settingsRowDetail(QStringLiteral("On"), true), [this] { ++clicks[0]; });
        withoutDetail = new SettingsRow(QStringLiteral("info.circle"), QStringLiteral("About"), nullptr,
                                        [this] { ++clicks[1]; });
        // At 40 by 40 this icon is larger than the 22-point frame, so rowsShareOneLayout would
        // notice an icon that pushes its title to the right.
        auto* bigIcon = new QLabel;
        bigIcon->setFixedSize(40, 40);
        emptyTitle = new SettingsRow(bigIcon, new QLabel, nullptr, [this] { ++clicks[2]; });
        for (SettingsRow* row : {withDetail, withoutDetail, emptyTitle}) layout->addWidget(row);
        // The stretch takes the spare height, so the rows are not pulled apart and the bottom of
        // the window stays free for a release outside any row.
        layout->addStretch(1);
        window.resize(420, 200);
        window.show();
    }

    // Where a point of `widget` lies in the window.
    QPoint at(const QWidget* widget, QPoint point) const { return widget->mapTo(&window, point); }
    // Null until the native window exists; the constructor's show() creates it.
    QWindow* handle() const { return window.windowHandle(); }

    // Owns the rows through its layout; the pointers below are borrowed and end with it.
    QWidget window;
    SettingsRow* withDetail;
    SettingsRow* withoutDetail;
    SettingsRow* emptyTitle;
    int clicks[3] = {0, 0, 0};
};

}  // namespace

class SettingsRowsTest : public QObject {
    Q_OBJECT

private slots:
    void clickAnywhereRunsTheAction_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("icon") << "icon";
        QTest::newRow("title") << "title";
        QTest::newRow("empty space after the title") << "gap";
        QTest::newRow("detail") << "detail";
        QTest::newRow("chevron") << "chevron";
    }
    // Each part name picks one point of the first row. A name that matches none of the branches
    // would leave the point at the window's corner, so a new data row needs its own branch.
    void clickAnywhereRunsTheAction()
    {
        QFETCH(QString, part);
        RowsForm form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        SettingsRow* row = form.withDetail;
        // The label stands inside the detail, so its parent gives the detail's whole area, whose
        // left edge the "gap" point is measured from.
        const QWidget* detail = row->findChild<QLabel*>(QStringLiteral("detailText"))->parentWidget();
        QPoint point;
        if (part == QLatin1String("icon")) point = form.at(row->findChild<QWidget*>(QStringLiteral("iconFrame")), {11, 11});
        // Four pixels into the title: with a 22-point icon that is x = 26 plus the spacing.
        if (part == QLatin1String("title")) point = form.at(row, {SettingsRow::kIconSide + SettingsRow::kSpacing + 4, row->height() / 2});
        // The negative x leads out of the detail: past the spacing, then two pixels into the
        // stretch before it.
        if (part == QLatin1String("gap")) point = form.at(detail, {-SettingsRow::kSpacing - 2, detail->height() / 2});
        if (part == QLatin1String("detail")) point = form.at(row->findChild<QLabel*>(QStringLiteral("detailText")), {2, 4});
        if (part == QLatin1String("chevron")) point = form.at(row->findChild<QLabel*>(QStringLiteral("chevron")), {2, 4});

        // Through the window, so the row's parts get their say in who is hit.
        QTest::mouseClick(form.handle(), Qt::LeftButton, {}, point);
        QCOMPARE(form.clicks[0], 1);
        // The counters only grow, so a sum of zero means that neither of the other rows ran.
        QCOMPARE(form.clicks[1] + form.clicks[2], 0);
    }

    void pressedRowIsDimmed()
    {
        RowsForm form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        SettingsRow* row = form.withoutDetail;
        // Ten pixels from the trailing edge; this row has no detail, so the point lies in the
        // title's empty end.
        const QPoint empty = form.at(row, {row->width() - 10, row->height() / 2});

        QTest::mousePress(form.handle(), Qt::LeftButton, {}, empty);
        QVERIFY(row->isDown());
        QCOMPARE(row->contentOpacity(), SettingsRow::kPressedOpacity);
        QCOMPARE(form.withDetail->contentOpacity(), 1.0);

        // Released outside the row: the look comes back, the action does not run.
        const QPoint outside = form.at(&form.window, {5, form.window.height() - 5});
        // The move comes before the release because a held Qt button follows the pointer: leaving
        // its area lifts it, and the release then counts as no click.
        QTest::mouseMove(form.handle(), outside);
        QTest::mouseRelease(form.handle(), Qt::LeftButton, {}, outside);
        QVERIFY(!row->isDown());
        QCOMPARE(row->contentOpacity(), 1.0);
        QCOMPARE(form.clicks[1], 0);
    }

    void rowsShareOneLayout()
    {
        RowsForm form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        // The width left for a row: a 420-pixel window with margins of, say, 9 on both sides
        // leaves 402.
        const int width = form.window.contentsRect().width() - form.window.layout()->contentsMargins().left() -
                          form.window.layout()->contentsMargins().right();
        for (SettingsRow* row : {form.withDetail, form.withoutDetail, form.emptyTitle}) {
            QCOMPARE(row->width(), width);
            QVERIFY(row->height() >= SettingsRow::kIconSide);
            // The title starts after the 22-point icon frame, whatever the icon.
            QCOMPARE(row->content()->title()->mapTo(row, QPoint(0, 0)).x(), SettingsRow::kIconSide + SettingsRow::kSpacing);
        }
        // Without a detail the title runs to the end of the row.
        const QWidget* title = form.withoutDetail->content()->title();
        // A QRect's right edge is its last pixel, hence the 1: a title that fills a row 400 wide
        // ends at 399.
        QCOMPARE(title->mapTo(form.withoutDetail, title->rect().topRight()).x(), form.withoutDetail->width() - 1);
    }

    void detailShowsTextAndChevron_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showsChevron");
        QTest::addColumn<bool>("textShown");
        QTest::newRow("text and chevron") << "On" << true << true;
        QTest::newRow("text only") << "12.3 MB" << false << true;
        QTest::newRow("chevron only") << "" << true << false;
        QTest::newRow("nothing") << "" << false << false;
    }
    // The label is read in every data row, so it must exist even when the text is empty; it is
    // then hidden, whereas an unwanted chevron is not made at all.
    void detailShowsTextAndChevron()
    {
        QFETCH(QString, text);
        QFETCH(bool, showsChevron);
        QFETCH(bool, textShown);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* detail = Zarn::settingsRowDetail(text, showsChevron);
        layout->addWidget(detail);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto* label = detail->findChild<QLabel*>(QStringLiteral("detailText"));
        QCOMPARE(label->isVisible(), textShown);
        // By default a QLabel guesses the format, and a text that looks like markup would be drawn
        // as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const auto* chevron = detail->findChild<QLabel*>(QStringLiteral("chevron"));
        QCOMPARE(chevron != nullptr, showsChevron);
        if (chevron) QVERIFY(!chevron->pixmap().isNull());
        // With nothing to show the detail must ask for no width, or it would take room from the
        // title.
        if (!textShown && !showsChevron) QCOMPARE(detail->sizeHint().width(), 0);
    }

    // Inside a row, a button, a label draws with its foreground role, which
    // follows the button's: the detail's text still comes out secondary, on
    // a light and on a dark window.
    void detailTextIsSecondaryInsideARow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void detailTextIsSecondaryInsideARow()
    {
        QFETCH(bool, dark);
        RowsForm form;
        // Set after the window is shown, so the label has to follow a palette change and not just
        // start with the right colour.
        if (dark) form.window.setPalette(ZarnUI::darkPalette());
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        const auto* label = form.withDetail->findChild<QLabel*>(QStringLiteral("detailText"));
        QVERIFY(label);
        // Asks for the role the label really draws with, which inside a button need not be
        // WindowText.
        const QColor drawn = label->palette().color(label->foregroundRole());
        QCOMPARE(drawn, ZarnUI::color(ZarnUI::SystemColor::secondary, form.window.palette()));
        // Keeps the comparison above meaningful: it would prove nothing if the two colours were
        // the same.
        QVERIFY(drawn != ZarnUI::color(ZarnUI::SystemColor::primary, form.window.palette()));
    }

    void formButtonsAreFlat_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }
    void formButtonsAreFlat()
    {
        QFETCH(bool, enabled);
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* before = new QPushButton(QStringLiteral("Before"));
        layout->addWidget(before);
        // Applied while only the first button exists, so the test covers both the buttons found at
        // once and those that come later.
        Zarn::ZarnBorderlessFormButtons::apply(&form, enabled);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // Buttons added later, also inside a nested group, follow the form.
        auto* group = new QWidget;
        auto* groupLayout = new QVBoxLayout(group);
        auto* later = new QPushButton(QStringLiteral("Later"));
        auto* tool = new QToolButton;
        groupLayout->addWidget(later);
        groupLayout->addWidget(tool);
        layout->addWidget(group);
        // Qt shows a child added to a visible form's layout from a later turn of the event loop.
        QTRY_VERIFY(later->isVisible());

        QCOMPARE(before->isFlat(), enabled);
        QCOMPARE(later->isFlat(), enabled);
        // A tool button has no flat property; auto-raise is what drops its frame at rest.
        QCOMPARE(tool->autoRaise(), enabled);
    }
};

ZARN_TEST_MAIN(SettingsRowsTest)
#include "tst_SettingsRows.moc"
