#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>

#include <functional>

namespace Zarn {

class AppUpdateService;
class MacMenuBarModel;

// The tray icon's menu. It keeps no state of its own: every row, title and
// enabled state is computed from the model, its account and activity, and the
// update service, and the whole menu is built again (once per turn of the
// event loop) whenever one of them changes.
//
// A rebuild keeps the row chosen by keys (or under the pointer) chosen: each
// row carries a key of its own as its object name, the same whatever its
// title, and the new row of the old one's key becomes the active one.
//
// The tray host shows each item as one line, so a second line becomes a
// disabled row of its own under its item. Texts from outside (display and
// account names, the error line) have their "&" doubled.
class ZarnMenu : public QMenu {
    Q_OBJECT
public:
    // When the first rows are built: at once, or on the event loop's first
    // pass (the program's start shows its tray icon before that; an opening
    // before then builds them).
    enum class FirstRows { now, later };

    // `openSettings` opens the settings window at its first page. The model
    // and the update service must outlive the menu.
    ZarnMenu(MacMenuBarModel& model, AppUpdateService& updates, std::function<void()> openSettings,
             QWidget* parent = nullptr, FirstRows firstRows = FirstRows::now);

    // Builds the rows again now.
    void rebuild();

private:
    void scheduleRebuild();
    QAction* addKeyedRow(const char* key, const QString& title, bool enabled = true);
    QMenu* addKeyedMenu(const char* key, const QString& title);
    void chooseRow(const QString& key);
    void addApplyRows();
    void addAutomationRows();
    void addScheduleMenu();
    void addDisplayMenu();
    void addStatusRows();
    void addAccountRows();
    void addApplicationRows();

    MacMenuBarModel& model_;
    AppUpdateService& updates_;
    std::function<void()> openSettings_;
    QList<QPointer<QMenu>> submenus_;
    bool rebuildScheduled_ = false;
    // The key of the row chosen by keys while a rebuild found it disabled.
    QString keyAwaitingItsRow_;
};

// Doubles "&", so that a text from outside shows as it is in a menu.
QString menuText(const QString& text);

}  // namespace Zarn
