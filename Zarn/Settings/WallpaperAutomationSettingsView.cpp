/*
 * Lays out a form of one switch and three pickers above a status box, and keeps it in step with a
 * shared model. A pick copies the model's preferences, changes one field and hands the copy to the
 * coordinator; the controls are redrawn when the model signals a change. Picker rows are matched
 * to values by position, so each picker must be filled from the same list that its handler
 * indexes. The display list is the one kept as a member, because it changes with the connected
 * displays.
 */
#include "WallpaperAutomationSettingsView.h"

#include "DateStyleText.h"
#include "SettingsRow.h"
#include "ZarnBorderlessFormButtons.h"

#include "Zarn/Menu/MacMenuBarModel.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Zarn {

using ZarnKit::DisplayDescriptor;
using ZarnKit::DisplayTarget;
using ZarnKit::WallpaperAutomationPreferences;
using ZarnKit::WallpaperRotationInterval;
using ZarnKit::WallpaperRotationIntervals;
using ZarnKit::WallpaperSource;
using ZarnKit::WallpaperSources;
using ZarnKit::ZarnAnalytics;

namespace {

// Selects the option equal to `value`; none when nothing matches.
template <typename T>
void select(QComboBox* picker, const QList<T>& options, const T& value)
{
    // `indexOf` gives -1 for a missing value, and index -1 clears the picker's selection. Setting
    // the index from code does not emit `activated`, so a redraw is never taken for a pick.
    picker->setCurrentIndex(int(options.indexOf(value)));
}

}  // namespace

WallpaperAutomationSettingsView::WallpaperAutomationSettingsView(MacMenuBarModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    //: Title of the automatic-change pane.
    setWindowTitle(tr("Automatic Wallpaper Change"));
    auto* outer = new QVBoxLayout(this);

    auto* choices = new QGroupBox(this);
    auto* form = new QFormLayout(choices);
    //: Switch that turns automatic wallpaper changes on or off.
    enabled_ = new QCheckBox(tr("Enable automatic wallpaper changes"), choices);
    form->addRow(enabled_);

    source_ = new QComboBox(choices);
    // Filled in `allCases()` order, which `pickSource` relies on to turn the row back into a
    // source.
    for (WallpaperSource source : WallpaperSources::allCases()) source_->addItem(ZarnKit::title(source));
    //: Picker of what the automatic change sets.
    form->addRow(tr("Source"), source_);

    interval_ = new QComboBox(choices);
    // Same rule as for the sources: the row number is the index that `pickInterval` looks up.
    for (WallpaperRotationInterval interval : WallpaperRotationIntervals::allCases())
        interval_->addItem(ZarnKit::title(interval));
    //: Picker of how often the wallpaper changes.
    form->addRow(tr("Interval"), interval_);

    // Left empty here; `showDisplays` fills it at the end of the constructor and again when the
    // displays change.
    display_ = new QComboBox(choices);
    //: Picker of the display the automatic change sets.
    form->addRow(tr("Display"), display_);
    outer->addWidget(choices);

    auto* status = new QGroupBox(this);
    status->setObjectName(QStringLiteral("automationStatus"));
    status_ = status;
    auto* statusLayout = new QVBoxLayout(status);
    // A labelled row: the title, then the date and the time in the detail.
    nextDetail_ = new SettingsRowDetail(QString(), false);
    //: Label of the row that shows when the next automatic change is due.
    QLabel* nextTitle = plainTextLabel(tr("Next Wallpaper Change"));
    nextChange_ = new SettingsRowContent(nullptr, nextTitle, nextDetail_, status);
    nextChange_->setObjectName(QStringLiteral("nextChange"));
    statusLayout->addWidget(nextChange_);

    //: The next automatic change waits for the screens to wake.
    waitingForScreen_ = plainTextLabel(tr("Next: When the screen wakes"), status);
    waitingForScreen_->setObjectName(QStringLiteral("waitingForScreen"));
    statusLayout->addWidget(waitingForScreen_);

    failure_ = plainTextLabel(QString(), status);
    failure_->setObjectName(QStringLiteral("lastFailure"));
    failure_->setWordWrap(true);
    QPalette red = failure_->palette();
    // Only this label's copy of the palette turns red; the other texts in the box keep their
    // colour.
    red.setColor(QPalette::WindowText, Qt::red);
    failure_->setPalette(red);
    statusLayout->addWidget(failure_);
    outer->addWidget(status);
    outer->addStretch(1);
    ZarnBorderlessFormButtons::apply(this, true);

    // `clicked` comes from the user alone. `toggled` would also fire on the `setChecked` in
    // `showPreferences` and send the model's own state back to it.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) { model_.setAutomationEnabled(on); });
    connect(source_, &QComboBox::activated, this, &WallpaperAutomationSettingsView::pickSource);
    connect(interval_, &QComboBox::activated, this, &WallpaperAutomationSettingsView::pickInterval);
    connect(display_, &QComboBox::activated, this, &WallpaperAutomationSettingsView::pickDisplay);

    connect(&model_, &MacMenuBarModel::preferencesChanged, this, &WallpaperAutomationSettingsView::showPreferences);
    connect(&model_, &MacMenuBarModel::runtimeChanged, this, &WallpaperAutomationSettingsView::showRuntime);
    connect(&model_, &MacMenuBarModel::displaysChanged, this, &WallpaperAutomationSettingsView::showDisplays);

    // The displays come first: `showPreferences` looks the current target up in `displayTargets_`,
    // which is empty until then. It also calls `showRuntime`, so the status box is right from the
    // start.
    showDisplays();
    showPreferences();
}

// With two connected displays and a picture per monitor this gives four options: all, main, then
// the two displays at rows 2 and 3. With one picture for all displays it gives a single option,
// whatever is connected.
QList<DisplayTarget> WallpaperAutomationSettingsView::displayOptions(const QList<DisplayDescriptor>& displays,
                                                                     bool onePictureForAllDisplays)
{
    QList<DisplayTarget> options{DisplayTarget::allDisplays()};
    if (onePictureForAllDisplays) return options;
    options.push_back(DisplayTarget::mainDisplay());
    for (const DisplayDescriptor& display : displays) options.push_back(DisplayTarget::display(display.id, display.name));
    return options;
}

void WallpaperAutomationSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asks for the current displays at each showing, as monitors may have come or gone while the
    // pane was hidden. A change arrives through `displaysChanged`.
    model_.refreshDisplays();
}

void WallpaperAutomationSettingsView::pickSource(int index)
{
    const QList<WallpaperSource> sources = WallpaperSources::allCases();
    if (index < 0 || index >= sources.size()) return;
    // A copy of the whole set, so that the interval and the display target go back unchanged along
    // with the new source.
    WallpaperAutomationPreferences preferences = model_.preferences();
    preferences.source = sources.at(index);
    model_.automation().update(preferences);
    ZarnAnalytics::logMacAutomationSource(preferences.source);
}

void WallpaperAutomationSettingsView::pickInterval(int index)
{
    const QList<WallpaperRotationInterval> intervals = WallpaperRotationIntervals::allCases();
    if (index < 0 || index >= intervals.size()) return;
    WallpaperAutomationPreferences preferences = model_.preferences();
    preferences.interval = intervals.at(index);
    model_.automation().update(preferences);
    ZarnAnalytics::logMacAutomationInterval(preferences.interval);
}

void WallpaperAutomationSettingsView::pickDisplay(int index)
{
    // Indexes the list the picker was filled from, not a fresh one: the row the user saw then
    // still names the same target even if the model's displays have moved on.
    if (index < 0 || index >= displayTargets_.size()) return;
    WallpaperAutomationPreferences preferences = model_.preferences();
    preferences.displayTarget = displayTargets_.at(index);
    model_.automation().update(preferences);
    ZarnAnalytics::logMacAutomationDisplay(preferences.displayTarget);
}

void WallpaperAutomationSettingsView::showPreferences()
{
    const WallpaperAutomationPreferences& preferences = model_.preferences();
    // The switch shows whether automation is active according to the model, and the display picker
    // likewise takes the model's target, not the fields of `preferences`.
    enabled_->setChecked(model_.isAutomationActive());
    select(source_, WallpaperSources::allCases(), preferences.source);
    select(interval_, WallpaperRotationIntervals::allCases(), preferences.interval);
    select(display_, displayTargets_, model_.displayTarget());
    // Whether automation is active also decides if a next change is shown, so the status box has
    // to follow a change of preferences too.
    showRuntime();
}

void WallpaperAutomationSettingsView::showDisplays()
{
    displayTargets_ = displayOptions(model_.displays(), model_.setsOnePictureForAllDisplays());
    // Clearing and refilling moves the current row: the first item added to an empty picker
    // becomes current. The `select` below puts the real target back, or leaves no selection when
    // the target is not in the new list.
    display_->clear();
    for (const DisplayTarget& target : std::as_const(displayTargets_)) display_->addItem(target.title());
    select(display_, displayTargets_, model_.displayTarget());
}

// The order of the checks sets the precedence: off beats everything, and waiting for the screen
// beats a planned time. A status that is waiting and also has a `nextRun` therefore yields
// `WaitingForScreen`.
std::optional<WallpaperAutomationSettingsView::NextChange> WallpaperAutomationSettingsView::nextChange(
    bool isAutomationActive, const ZarnKit::WallpaperAutomationRuntimeStatus& runtime)
{
    if (!isAutomationActive) return std::nullopt;
    if (runtime.isWaitingForScreen) return WaitingForScreen{};
    if (runtime.nextRun) return *runtime.nextRun;
    return std::nullopt;
}

void WallpaperAutomationSettingsView::showRuntime()
{
    const auto& runtime = model_.runtime();
    const std::optional<NextChange> next = nextChange(model_.isAutomationActive(), runtime);
    // Null both when nothing is next and when the change waits for the screen. `next && !planned`
    // below therefore singles out the waiting case, and the two rows are never shown together.
    const auto* planned = next ? std::get_if<Platform::Timestamp>(&*next) : nullptr;
    waitingForScreen_->setVisible(next && !planned);
    nextChange_->setVisible(planned != nullptr);
    if (planned) {
        using Style = DateStyleText::Style;
        nextDetail_->setText(DateStyleText::format(*planned, Style::longForm, Style::none) + QLatin1Char(' ') +
                             DateStyleText::format(*planned, Style::none, Style::shortened));
    }
    failure_->setText(runtime.lastFailure.value_or(QString()));
    failure_->setVisible(runtime.lastFailure.has_value());
    // Hides the whole box when both rows and the failure are hidden, so that no empty frame
    // remains. A failure keeps it open even while automation is off.
    status_->setVisible(next.has_value() || runtime.lastFailure.has_value());
}

QString WallpaperAutomationSettingsView::nextChangeText() const
{
    // `isHidden` looks at the label's own state, which `showRuntime` sets. `isVisible` would be
    // false for as long as the pane itself is not on screen, and the text would come back empty.
    if (!waitingForScreen_->isHidden()) return waitingForScreen_->text();
    if (!nextChange_->isHidden()) return nextDetail_->text();
    return {};
}

QString WallpaperAutomationSettingsView::failureText() const
{
    return failure_->isHidden() ? QString() : failure_->text();
}

}  // namespace Zarn

#include "moc_WallpaperAutomationSettingsView.cpp"
