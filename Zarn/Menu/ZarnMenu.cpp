/*
 * Fills the tray menu from the model, the account and the update service, and replaces all rows
 * whenever one of them reports a change. Signals end in scheduleRebuild(), which gathers them into
 * one rebuild() on a later turn of the event loop, so a row is not deleted while its own click is
 * being handled. rebuild() adds the new rows section by section, then removes the old ones. Rows
 * with a key, kept as the action's object name, can be found again afterwards, so a keyboard
 * user's chosen row survives. Clicks go to the model, the coordinator or a service, and the menu
 * changes when their signals come back.
 */
#include "ZarnMenu.h"

#include "Zarn/Common/ServerText.h"

#include "MacMenuAccount.h"
#include "MacMenuBarModel.h"
#include "WallpaperActivity.h"

#include "Zarn/Shell/AppUpdateService.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperRotationInterval.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace Zarn {

using namespace ZarnKit;
using Action = ZarnAnalytics::MacMenuAction;

// Qt takes a single ampersand in an action's text as the mark of a mnemonic, so each one is
// doubled: "Sea & Sky" becomes "Sea && Sky" and is shown with one. The doubling comes after
// shownServerLabel(), so that function sees the plain text.
QString menuText(const QString& text)
{
    QString escaped = shownServerLabel(text);
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

QAction* addRow(QMenu& menu, const QString& title, bool enabled = true)
{
    QAction* action = menu.addAction(menuText(title));
    action->setEnabled(enabled);
    return action;
}

// Builds an exclusive choice of one field of the automation's preferences.
// Its check follows `current`, the value in force: a chosen row is unchecked
// again at once, the choice goes to the coordinator (also when it is the
// current one), and the check moves when the coordinator's report has rebuilt
// the menu.
template <typename Value>
class Choice {
public:
    using Field = Value WallpaperAutomationPreferences::*;

    // A Choice is only needed while the rows are added. The group is a child of the submenu and
    // lives as long as it does, and the handler holds its own copies of the current value and the
    // shared pointer to the row table. Rows added after this connection are therefore still found
    // by the handler.
    Choice(QMenu& menu, MacMenuBarModel& model, Field field, Value current, void (*logChoice)(Value))
        : group_(new QActionGroup(&menu)), current_(std::move(current))
    {
        // This policy allows no row to be checked, and a click on the checked row unchecks it. The
        // handler below puts the check back.
        group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        QObject::connect(group_, &QActionGroup::triggered, group_,
                         [values = values_, current = current_, model = &model, field, logChoice](QAction* chosen) {
                             // All checks are cleared before the value in force is checked again.
                             // With all displays in force and the main display chosen, the check
                             // returns to all displays until the rebuild. If no row has the
                             // current value, for instance because its display is not listed, none
                             // is checked.
                             for (auto it = values->cbegin(); it != values->cend(); ++it) it.key()->setChecked(false);
                             for (auto it = values->cbegin(); it != values->cend(); ++it)
                                 if (it.value() == current) it.key()->setChecked(true);
                             const auto found = values->constFind(chosen);
                             if (found == values->cend()) return;
                             // Read at the click, not when the menu was built, so that writing one
                             // field back does not undo a change made to another in the meantime.
                             WallpaperAutomationPreferences preferences = model->preferences();
                             preferences.*field = found.value();
                             model->automation().update(preferences);
                             logChoice(found.value());
                         });
    }

    void add(QMenu& menu, const QString& title, Value value)
    {
        QAction* action = addRow(menu, title);
        action->setCheckable(true);
        // The comparison has to come before the value is moved into the table below.
        action->setChecked(value == current_);
        action->setActionGroup(group_);
        values_->insert(action, std::move(value));
    }

private:
    QActionGroup* group_;
    Value current_;
    // Maps each row to its value. It is shared with the handler, which can outlive this object.
    std::shared_ptr<QHash<QAction*, Value>> values_ = std::make_shared<QHash<QAction*, Value>>();
};

// Gives Choice a plain function that takes the target by value, as its logChoice parameter
// requires.
void logDisplayChoice(DisplayTarget target) { ZarnAnalytics::logMacAutomationDisplay(target); }

}  // namespace

// The model and the update service are held by reference and used by the click handlers, so both
// must outlive the menu. openSettings may be empty; the Settings row then only logs the click.
ZarnMenu::ZarnMenu(MacMenuBarModel& model, AppUpdateService& updates, std::function<void()> openSettings, QWidget* parent,
                   FirstRows firstRows)
    : QMenu(parent), model_(model), updates_(updates), openSettings_(std::move(openSettings))
{
    for (void (MacMenuBarModel::*signal)() : {&MacMenuBarModel::statusMessageChanged, &MacMenuBarModel::preferencesChanged,
                                              &MacMenuBarModel::runtimeChanged, &MacMenuBarModel::displaysChanged,
                                              &MacMenuBarModel::currentOperationChanged})
        connect(&model_, signal, this, &ZarnMenu::scheduleRebuild);
    connect(&model_, &MacMenuBarModel::isApplyingChanged, this, &ZarnMenu::scheduleRebuild);
    // The "Next:" row counts from the time the menu was opened, so a new opening needs new rows.
    connect(&model_, &MacMenuBarModel::menuOpenedAtChanged, this, &ZarnMenu::scheduleRebuild);
    connect(&model_.activity(), &WallpaperActivity::stateChanged, this, &ZarnMenu::scheduleRebuild);
    connect(&model_.account(), &MacMenuAccount::isSignedInChanged, this, &ZarnMenu::scheduleRebuild);
    connect(&model_.account(), &MacMenuAccount::displayNameChanged, this, &ZarnMenu::scheduleRebuild);
    connect(&updates_, &AppUpdateService::isAvailableChanged, this, &ZarnMenu::scheduleRebuild);
    connect(&updates_, &AppUpdateService::canCheckForUpdatesChanged, this, &ZarnMenu::scheduleRebuild);
    // The user moving to another row, or closing the menu, drops a choice
    // that waits for its row.
    connect(this, &QMenu::hovered, this, [this] { keyAwaitingItsRow_.clear(); });
    connect(this, &QMenu::aboutToHide, this, [this] { keyAwaitingItsRow_.clear(); });
    // Building at once gives the caller a filled menu on return. Otherwise the rows come with the
    // event loop, or at aboutToShow if the menu is opened before that.
    if (firstRows == FirstRows::now) {
        rebuild();
        return;
    }
    scheduleRebuild();
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (actions().isEmpty()) rebuild();
    });
}

// However many signals arrive in one turn, the flag lets only the first start a timer. If a
// preference and the runtime status change together, the menu is rebuilt once.
void ZarnMenu::scheduleRebuild()
{
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    // Later, not now: the change may come from one of the rows being chosen.
    QTimer::singleShot(0, this, [this] {
        // The flag is already down when aboutToShow has built the rows in the meantime; the timer
        // then has nothing to do.
        if (rebuildScheduled_) rebuild();
    });
}

// The key identifies the row across rebuilds and must be unique among this menu's rows, since
// chooseRow() stops at the first match. Rows made with addRow() alone have no key and are not
// chosen again.
QAction* ZarnMenu::addKeyedRow(const char* key, const QString& title, bool enabled)
{
    QAction* action = addRow(*this, title, enabled);
    action->setObjectName(QString::fromLatin1(key));
    return action;
}

// The title goes in without menuText(), so an ampersand in it would mark a mnemonic. The submenu
// is noted in submenus_ because removing its row does not delete it; the next rebuild does that.
QMenu* ZarnMenu::addKeyedMenu(const char* key, const QString& title)
{
    QMenu* menu = addMenu(title);
    menu->menuAction()->setObjectName(QString::fromLatin1(key));
    submenus_ << menu;
    return menu;
}

void ZarnMenu::rebuild()
{
    // Lowered first, so that a change reported while the rows are being built schedules another
    // rebuild.
    rebuildScheduled_ = false;
    // The row chosen by keys goes with the old rows: its successor (the row
    // of the same key, whatever its title now) is chosen instead, or, while
    // it is disabled, once it is enabled again.
    const QString activeKey = activeAction() ? activeAction()->objectName() : keyAwaitingItsRow_;
    // The new rows go in before the old ones go: an open menu that became
    // empty for a moment would be unmapped and lose the pointer grab, and Qt
    // then closes it.
    const QList<QAction*> oldRows = actions();
    // Takes the old list and leaves submenus_ empty for the submenus that the calls below create.
    const QList<QPointer<QMenu>> oldSubmenus = std::exchange(submenus_, {});
    addApplyRows();
    addSeparator();
    addAutomationRows();
    addStatusRows();
    addSeparator();
    addAccountRows();
    addSeparator();
    addApplicationRows();
    for (QAction* row : oldRows) {
        removeAction(row);
        // A submenu's own row has the submenu as its parent and is skipped here; it goes when the
        // submenu is deleted. A row still in use by another widget is kept as well.
        if (row->parent() == this && row->associatedObjects().isEmpty()) delete row;
    }
    // Submenus belong to this menu as children, not as actions.
    for (const QPointer<QMenu>& menu : oldSubmenus)
        if (menu) menu->deleteLater();
    // A closed menu gets no chosen row, so it does not open with one already highlighted.
    if (!activeKey.isEmpty() && isVisible()) chooseRow(activeKey);
}

// Example: "today" is chosen by keys and the apply starts. The rebuilt row is disabled, so its key
// waits in keyAwaitingItsRow_. When the apply ends, the next rebuild finds no active row, takes
// the waiting key and chooses the enabled row. If no row has the key, nothing is chosen and a
// waiting key stays.
void ZarnMenu::chooseRow(const QString& key)
{
    // Some styles let a disabled row be the active one; there the row is chosen at once and
    // nothing has to wait.
    const bool disabledMayBeChosen = style()->styleHint(QStyle::SH_Menu_AllowActiveAndDisabled, nullptr, this);
    for (QAction* action : actions()) {
        if (action->objectName() != key) continue;
        if (!action->isEnabled() && !disabledMayBeChosen) {
            keyAwaitingItsRow_ = key;
            return;
        }
        keyAwaitingItsRow_.clear();
        setActiveAction(action);
        // Choosing a submenu's row opens the submenu, which would then take
        // the keys; the row is only to be chosen, as it was.
        if (QMenu* opened = action->menu(); opened && opened->isVisible()) opened->hide();
        return;
    }
}

void ZarnMenu::addApplyRows()
{
    const WallpaperApplyActivity& state = model_.activity().state();
    // The activity's own report comes first. The model's current operation fills in when the
    // activity is not in progress or names no source.
    const std::optional<WallpaperSource> running = state.isInProgress() && state.source() ? state.source() : model_.currentOperation();
    // Both rows are disabled during an apply, but only the running one changes its title: with a
    // random wallpaper on its way, the first row still reads "Set Today's Wallpaper".
    const bool idle = !model_.isApplying();
    const QString setting = tr("Setting Wallpaper...");
    MacMenuBarModel* model = &model_;
    connect(addKeyedRow("today", running == WallpaperSource::today ? setting : tr("Set Today's Wallpaper"), idle), &QAction::triggered,
            this, [model] { model->applyWallpaper(WallpaperSource::today, ZarnAnalytics::MacApplyOrigin::menu); });
    connect(addKeyedRow("random", running == WallpaperSource::random ? setting : tr("Set a Random Wallpaper"), idle), &QAction::triggered,
            this, [model] { model->applyWallpaper(WallpaperSource::random, ZarnAnalytics::MacApplyOrigin::menu); });
}

void ZarnMenu::addAutomationRows()
{
    const bool active = model_.isAutomationActive();
    MacMenuBarModel* model = &model_;
    // The handler uses the value of active from when the title was made, so a click does what the
    // row says even if the automation changed just before the rebuild.
    connect(addKeyedRow("automation", active ? tr("Disable automatic change") : tr("Enable automatic change")), &QAction::triggered, this,
            [model, active] { model->setAutomationEnabled(!active); });
    if (!active) {
        addKeyedRow("schedule", tr("Schedule"), false);
        addKeyedRow("display", tr("Display"), false);
        return;
    }
    addScheduleMenu();
    addDisplayMenu();
}

void ZarnMenu::addScheduleMenu()
{
    QMenu* schedule = addKeyedMenu("schedule", tr("Schedule"));
    const WallpaperAutomationRuntimeStatus& runtime = model_.runtime();
    // The "Next:" row goes into the main menu, not the submenu, and lands right below "Schedule"
    // because that was added just before. Waiting for the screen wins over a known next run; with
    // neither there is no row.
    if (runtime.isWaitingForScreen)
        addRow(*this, tr("Next: When the screen wakes"), false);
    else if (runtime.nextRun)
        addRow(*this,
               tr("Next: %1").arg(WallpaperActivity::nextChangeText(
                   *runtime.nextRun, Platform::Timestamp::fromDateTime(model_.menuOpenedAt()))),
               false);

    Choice<WallpaperRotationInterval> intervals(*schedule, model_, &WallpaperAutomationPreferences::interval,
                                                model_.preferences().interval, &ZarnAnalytics::logMacAutomationInterval);
    for (WallpaperRotationInterval interval : WallpaperRotationIntervals::allCases())
        intervals.add(*schedule, ZarnKit::title(interval), interval);
}

void ZarnMenu::addDisplayMenu()
{
    QMenu* display = addKeyedMenu("display", tr("Display"));
    // Checked is the target in force: with one picture for all displays that is
    // "All Displays", whatever was chosen before.
    Choice<DisplayTarget> targets(*display, model_, &WallpaperAutomationPreferences::displayTarget, model_.displayTarget(),
                                  &logDisplayChoice);
    targets.add(*display, DisplayTarget::allDisplays().title(), DisplayTarget::allDisplays());
    // One picture for all displays: there is nothing else to choose.
    if (!model_.setsOnePictureForAllDisplays()) {
        targets.add(*display, DisplayTarget::mainDisplay().title(), DisplayTarget::mainDisplay());
        // No separator without displays, as it would stand at the end with nothing below it.
        if (!model_.displays().isEmpty()) display->addSeparator();
        for (const DisplayDescriptor& descriptor : model_.displays())
            targets.add(*display, descriptor.name, DisplayTarget::display(descriptor.id, descriptor.name));
    }
}

void ZarnMenu::addStatusRows()
{
    const std::optional<QString> message = model_.statusMessage();
    if (!message) return;
    // Added here and not in rebuild(), so that the separator appears only together with a message.
    addSeparator();
    addRow(*this, *message, false);
    MacMenuBarModel* model = &model_;
    connect(addKeyedRow("retry", tr("Try Again"), !model_.isApplying()), &QAction::triggered, this,
            [model] { model->retryLastApply(); });
}

void ZarnMenu::addAccountRows()
{
    MacMenuAccount& account = model_.account();
    if (account.isSignedIn()) {
        addRow(*this, account.displayName(), false);
        MacMenuBarModel* model = &model_;
        connect(addKeyedRow("signOut", tr("Sign Out")), &QAction::triggered, this, [model] { model->signOut(); });
        return;
    }
    // Capturing the reference binds to the account object itself, not to the local name, so the
    // handler stays valid after this function returns, as long as the account lives.
    connect(addKeyedRow("signIn", tr("Sign In…")), &QAction::triggered, this, [&account] {
        ZarnAnalytics::logMacMenuAction(Action::signIn);
        account.signIn();
    });
}

void ZarnMenu::addApplicationRows()
{
    QAction* settings = addKeyedRow("settings", tr("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] {
        ZarnAnalytics::logMacMenuAction(Action::settings);
        if (openSettings_) openSettings_();
    });
    // Two separate conditions: without an update service available the row is missing, while one
    // that cannot check just now leaves it visible but disabled. Both signals are connected in the
    // constructor, so the row follows them.
    if (updates_.isAvailable()) {
        AppUpdateService* updates = &updates_;
        connect(addKeyedRow("checkForUpdates", tr("Check for Updates…"), updates_.canCheckForUpdates()), &QAction::triggered, this, [updates] {
            ZarnAnalytics::logMacCheckForUpdates(ZarnAnalytics::MacUpdateCheckOrigin::menu);
            updates->checkForUpdates();
        });
    }
    connect(addKeyedRow("about", tr("About")), &QAction::triggered, this, [] {
        ZarnAnalytics::logMacMenuAction(Action::about);
        // Goes through the shared router with a route of its own and does not call openSettings_.
        MacSettingsRouter::shared().post(MacSettingsRoute::about);
    });
    QAction* quit = addKeyedRow("quit", tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [] {
        // Logged before quit() is called, while the application is certain to be still running.
        ZarnAnalytics::logMacMenuAction(Action::quit);
        QCoreApplication::quit();
    });
}

}  // namespace Zarn

#include "moc_ZarnMenu.cpp"
