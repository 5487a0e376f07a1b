#pragma once

#include "SettingsPane.h"
#include "SettingsState.h"

#include "Zarn/Navigation/NavigationState.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace Zarn {

class MacSettingsRouter;

// The settings window's own state: the selected pane (none: the window
// shade), whether the sign-in sheet shows, the column shown first when the
// window is too narrow for both, and the columns' visibility (these two are
// state only: the view's splitter never folds to one column, and nothing in
// the program reads them); it owns the
// settings state and turns the router's requests into a pane or the sheet.
// Every change of pane empties the detail column's stack. Main thread only;
// every property notifies only when its value changes.
class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showAccountLogin READ showAccountLogin WRITE setShowAccountLogin NOTIFY showAccountLoginChanged)
    Q_PROPERTY(Column preferredCompactColumn READ preferredCompactColumn NOTIFY preferredCompactColumnChanged)
    Q_PROPERTY(ColumnVisibility columnVisibility READ columnVisibility WRITE setColumnVisibility
                   NOTIFY columnVisibilityChanged)
public:
    enum class Column { sidebar, detail };
    Q_ENUM(Column)
    enum class ColumnVisibility { automatic, all, doubleColumn, detailOnly };
    Q_ENUM(ColumnVisibility)

    struct Dependencies {
        NavigationState* navigationState = nullptr;  // the detail column's; must outlive the model
        MacSettingsRouter* router = nullptr;         // must outlive the model
        // Also read by the login route, which needs the sign-in as it is now.
        SettingsState::Sources stateSources;

        // The window's navigation state over the shared router and services.
        static Dependencies production(NavigationState& navigationState);
    };

    // Handles the router's current request at once.
    explicit SettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);

    SettingsState& state() const { return *state_; }
    NavigationState& navigationState() const { return *navigationState_; }

    bool showAccountLogin() const { return showAccountLogin_; }
    void setShowAccountLogin(bool shown);
    const std::optional<SettingsPane>& selectedPane() const { return selectedPane_; }
    Column preferredCompactColumn() const { return preferredCompactColumn_; }
    ColumnVisibility columnVisibility() const { return columnVisibility_; }
    void setColumnVisibility(ColumnVisibility visibility);

    // Empties the stack, prefers the detail column and selects `pane`.
    void showPane(SettingsPane pane);
    // Acts on the router's current request: `about` shows the About pane,
    // `login` the account pane when signed in and otherwise the sign-in sheet
    // over no pane, `root` nothing.
    void handleRouterRequest();

signals:
    void showAccountLoginChanged(bool shown);
    void selectedPaneChanged();
    void preferredCompactColumnChanged(Column column);
    void columnVisibilityChanged(ColumnVisibility visibility);

private:
    void resetPath();
    void setSelectedPane(std::optional<SettingsPane> pane);
    void setPreferredCompactColumn(Column column);
    void followAuthentication(bool isAuthenticated);
    void followPathLength();

    Dependencies dependencies_;
    QPointer<NavigationState> navigationState_;
    SettingsState* state_;
    bool showAccountLogin_ = false;
    std::optional<SettingsPane> selectedPane_;
    Column preferredCompactColumn_ = Column::sidebar;
    ColumnVisibility columnVisibility_ = ColumnVisibility::all;
    qsizetype pathLength_ = 0;
};

}  // namespace Zarn
