// The automatic-change form under the offscreen platform, over the tray
// model's real engine (MenuModelFixture.h): the clock, the timers and the
// screens' power are the test's, so a planned change is hours ahead at once.
#include "MenuModelFixture.h"

#include "Zarn/Settings/DateStyleText.h"
#include "Zarn/Settings/WallpaperAutomationSettingsView.h"

#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

using namespace ZarnKit;
using Zarn::WallpaperAutomationSettingsView;
using Scope = Platform::DesktopBackend::Scope;
using Interval = WallpaperRotationInterval;

namespace {

// Turns an offset in seconds from the fixture's launch time into a timestamp, so at(3 * 3600) is
// three hours after launch. The expected times in the cases are built from it.
Platform::Timestamp at(double secondsAfterLaunch)
{
    return Platform::Timestamp::fromDateTime(ZarnTest::kMenuLaunch).addingSeconds(secondsAfterLaunch);
}

QString shownAs(Platform::Timestamp time)
{
    using Style = Zarn::DateStyleText::Style;
    return Zarn::DateStyleText::format(time, Style::longForm, Style::none) + QLatin1Char(' ') +
           Zarn::DateStyleText::format(time, Style::none, Style::shortened);
}

QStringList itemsOf(const QComboBox* picker)
{
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    return items;
}

// Stands in for a user's choice. setCurrentIndex() alone does not emit activated(), which Qt keeps
// for user interaction, so it is emitted by hand. That also makes a pick of the index already
// current reach the form, which equalPickStillSendsItsEvent() needs.
void pick(QComboBox* picker, int index)
{
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

Platform::Screen screen(QString connector, QRectF frame, QString model = {})
{
    return Platform::Screen{.frame = frame, .connector = std::move(connector), .model = std::move(model)};
}

}  // namespace

class tst_WallpaperAutomationSettingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    // Declared before view_, which is built on a reference to it: members are destroyed in reverse
    // order, so the view goes first.
    std::unique_ptr<Zarn::MacMenuBarModel> model_;
    std::unique_ptr<WallpaperAutomationSettingsView> view_;

    // Gives a case a new model and a shown form over it. The scope goes to the fake desktop and
    // decides which display choices the form offers.
    void open(Scope scope = Scope::perScreen)
    {
        // The old view refers to the old model, so it has to go before the assignment below
        // destroys that model.
        view_.reset();
        model_ = fixture_->model(std::make_shared<ZarnTest::FakeDesktopBackend>(scope));
        view_ = std::make_unique<WallpaperAutomationSettingsView>(*model_);
        view_->show();
    }
    // Returns a copy, so a value taken before an action can be compared with the state after it.
    WallpaperAutomationPreferences preferences() const { return model_->preferences(); }

private slots:
    void initTestCase() { fixture_ = std::make_unique<ZarnTest::MenuModelFixture>(); }

    // Qt Test runs this after each test function and data row. It drops the view before its model,
    // as open() does, and puts two screens back for the next case, because displayOptions()
    // replaces them.
    void cleanup()
    {
        view_.reset();
        model_.reset();
        fixture_->screens_ = ZarnTest::FixedScreens({screen("DP-1", QRectF(0, 0, 1920, 1080)),
                                                     screen("HDMI-2", QRectF(1920, 0, 1280, 720), "View & Co")});
    }

    // Switched on with three hours, the row shows the change three hours
    // ahead at once; switched off, the row goes, and with it the empty section.
    void switchShowsAndRemovesTheNextChange()
    {
        open();
        const auto* status = view_->findChild<QWidget*>(QStringLiteral("automationStatus"));
        // The picker's rows must follow the order of allCases(), since the position in that list
        // is used as the row's index.
        pick(view_->intervalPicker(), int(WallpaperRotationIntervals::allCases().indexOf(Interval::threeHours)));
        QCOMPARE(preferences().interval, Interval::threeHours);
        // With the switch still off the interval is stored, but nothing is planned and the section
        // stays hidden.
        QCOMPARE(view_->nextChangeText(), QString());
        QVERIFY(status->isHidden());

        view_->enabledSwitch()->click();
        QVERIFY(model_->isAutomationActive());
        // The clock has not moved since launch, so the plan is exactly 10800 seconds after it.
        QCOMPARE(model_->runtime().nextRun, at(3 * 3600));
        QCOMPARE(view_->nextChangeText(), shownAs(at(3 * 3600)));
        QVERIFY(!status->isHidden());

        view_->enabledSwitch()->click();
        QVERIFY(!model_->isAutomationActive());
        QCOMPARE(view_->nextChangeText(), QString());
        QVERIFY(status->isHidden());
        // One event for each of the two clicks, on and off.
        QCOMPARE(fixture_->events(QStringLiteral("mac_automation_toggle"), 2).size(), 2);
    }

    void screensAsleepWithAChangeDue()
    {
        open();
        view_->enabledSwitch()->click();
        fixture_->power().goToSleep();
        // A new model starts with an interval of six hours (the value "6" in
        // equalPickStillSendsItsEvent), so after seven hours the change is overdue while the
        // screens are still asleep.
        fixture_->clock().advance(7 * 3600);
        // Asks the engine to look at overdue work directly; with the screens off it marks the
        // change as waiting instead of carrying it out.
        model_->automation().reevaluateOverdueWork();
        QVERIFY(model_->runtime().isWaitingForScreen);
        QCOMPARE(view_->nextChangeText(), QStringLiteral("Next: When the screen wakes"));
    }

    // What the row says for each state the model can report.
    void nextChangeRow_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("row");
        // A plan may still be in the runtime status after the switch went off; the row must follow
        // the switch and show nothing.
        QTest::newRow("off, with a stale plan") << false << false << true << QString();
        QTest::newRow("off while waiting") << false << true << true << QString();
        // Waiting wins over a planned time when both are set.
        QTest::newRow("on, waiting for the screens") << true << true << true << QStringLiteral("waiting");
        QTest::newRow("on, planned") << true << false << true << QStringLiteral("planned");
        QTest::newRow("on, nothing planned") << true << false << false << QString();
    }

    // nextChange() is static and works from its two arguments alone, so these states are tested
    // without a model or a form.
    void nextChangeRow()
    {
        QFETCH(bool, active);
        QFETCH(bool, waiting);
        QFETCH(bool, planned);
        QFETCH(QString, row);
        WallpaperAutomationRuntimeStatus runtime;
        runtime.isWaitingForScreen = waiting;
        if (planned) runtime.nextRun = at(600);
        const auto next = WallpaperAutomationSettingsView::nextChange(active, runtime);
        // The row's text stands for the expected value: empty for no row, "waiting" for
        // WaitingForScreen, and anything else for the time 600 seconds after launch.
        if (row.isEmpty()) QCOMPARE(next, std::nullopt);
        else if (row == u"waiting") QCOMPARE(next, WallpaperAutomationSettingsView::NextChange(WallpaperAutomationSettingsView::WaitingForScreen{}));
        else QCOMPARE(next, WallpaperAutomationSettingsView::NextChange(at(600)));
    }

    // A failure stays in red after the switch goes off; as plain text.
    void failureStaysAfterTurningOff()
    {
        open();
        view_->enabledSwitch()->click();
        model_->automation().recordManualFailure(QStringLiteral("<b>The catalogue</b> & friends are away"));
        view_->enabledSwitch()->click();
        QVERIFY(!model_->isAutomationActive());
        QCOMPARE(view_->failureText(), QStringLiteral("<b>The catalogue</b> & friends are away"));
        // No change is planned any more, so the failure alone keeps the section visible.
        QVERIFY(!view_->findChild<QWidget*>(QStringLiteral("automationStatus"))->isHidden());
        const auto* label = view_->findChild<QLabel*>(QStringLiteral("lastFailure"));
        // A QLabel left to detect the format itself could take the <b> for markup; as plain text
        // the message appears letter for letter.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    // The same value picked again still sends its event once and changes nothing.
    void equalPickStillSendsItsEvent_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        // The values are what a new model starts with, because the test picks the index that is
        // already current.
        QTest::newRow("source") << "source" << "mac_automation_source" << "source" << "random";
        QTest::newRow("interval") << "interval" << "mac_automation_interval" << "interval" << "6";
        QTest::newRow("display") << "display" << "mac_automation_display" << "display" << "all";
    }

    void equalPickStillSendsItsEvent()
    {
        QFETCH(QString, picker);
        QFETCH(QString, event);
        QFETCH(QString, property);
        QFETCH(QString, value);
        open();
        view_->enabledSwitch()->click();
        const WallpaperAutomationPreferences before = preferences();
        const WallpaperAutomationRuntimeStatus runtimeBefore = model_->runtime();
        // Created after the click on the switch, so the change made by that click is not counted.
        QSignalSpy changed(model_.get(), &Zarn::MacMenuBarModel::preferencesChanged);

        QComboBox* combo = picker == u"source" ? view_->sourcePicker()
                           : picker == u"interval" ? view_->intervalPicker() : view_->displayPicker();
        // Half an hour passes before the pick. If the pick planned anew, the next run would move
        // from six hours after launch to six and a half, and the comparison of the runtime would
        // show it.
        fixture_->clock().advance(1800);
        pick(combo, combo->currentIndex());

        QCOMPARE(preferences(), before);
        QCOMPARE(model_->runtime(), runtimeBefore);
        QCOMPARE(changed.count(), 0);
        const QList<QJsonObject> events = fixture_->events(event, 1);
        QCOMPARE(events.size(), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(events.front(), qPrintable(property)), value);
    }

    // Two monitors of the same model are two options, each with its own id;
    // a stored display that is not connected selects nothing.
    void displayOptions()
    {
        fixture_->screens_ = ZarnTest::FixedScreens({screen("DP-1", QRectF(0, 0, 1920, 1080), "Twin"),
                                                     screen("DP-2", QRectF(1920, 0, 1920, 1080), "Twin")});
        open();
        QCOMPARE(itemsOf(view_->displayPicker()),
                 (QStringList{QStringLiteral("All Displays"), QStringLiteral("Main Display"), QStringLiteral("Twin"), QStringLiteral("Twin")}));
        QCOMPARE(view_->displayPicker()->currentIndex(), 0);

        // Rows 0 and 1 are the two fixed choices, so row 3 is the second monitor, displays.at(1).
        pick(view_->displayPicker(), 3);
        const QList<DisplayDescriptor> displays = model_->displays();
        QCOMPARE(displays.size(), 2);
        QVERIFY(displays.at(0).id != displays.at(1).id);
        QCOMPARE(preferences().displayTarget, DisplayTarget::display(displays.at(1).id, QStringLiteral("Twin")));
        QCOMPARE(view_->displayPicker()->currentIndex(), 3);
        QCOMPARE(ZarnTest::MenuModelFixture::param(fixture_->events(QStringLiteral("mac_automation_display"), 1).front(), "display"),
                 QStringLiteral("specific"));

        // The second one is unplugged; the form is opened again.
        fixture_->screens_ = ZarnTest::FixedScreens({screen("DP-1", QRectF(0, 0, 1920, 1080), "Twin")});
        // Showing the form again makes it read the connected screens anew: two fixed choices and
        // one monitor remain.
        view_->hide();
        view_->show();
        QCOMPARE(view_->displayPicker()->count(), 3);
        // The stored monitor has no row now. The picker shows no selection instead of falling back
        // to another row, and the preference is left as it was.
        QCOMPARE(view_->displayPicker()->currentIndex(), -1);
        QCOMPARE(preferences().displayTarget, DisplayTarget::display(displays.at(1).id, QStringLiteral("Twin")));
    }

    // A desktop that keeps one picture for every monitor offers only "All
    // Displays", and shows it chosen also over a choice of one display kept
    // from another desktop, which stays stored.
    void onePictureForAllDisplays()
    {
        open(Scope::allScreens);
        QCOMPARE(itemsOf(view_->displayPicker()), QStringList{QStringLiteral("All Displays")});
        QCOMPARE(view_->displayPicker()->currentIndex(), 0);

        WallpaperAutomationPreferences kept = preferences();
        kept.displayTarget = DisplayTarget::mainDisplay();
        // Stores the choice through the engine and not through the picker, which has no row for
        // the main display here.
        model_->automation().update(kept);
        QCOMPARE(view_->displayPicker()->currentIndex(), 0);
        QCOMPARE(preferences().displayTarget, DisplayTarget::mainDisplay());
    }
};

ZARN_TEST_MAIN(tst_WallpaperAutomationSettingsView)
#include "tst_WallpaperAutomationSettingsView.moc"
