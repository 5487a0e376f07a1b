/*
 * Decides which pane is selected, which column a compact layout prefers and whether the sign-in
 * sheet is wanted. Three inputs drive it: requests from the settings router, changes of the
 * sign-in state and the length of the navigation path. They end in setters that signal a change of
 * value, which the view then follows. A change of pane also empties the navigation path.
 */
#include "SettingsViewModel.h"

#include "Zarn/Common/ChangedValue.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Shell/MacSettingsRouter.h"

namespace Zarn {

SettingsViewModel::Dependencies SettingsViewModel::Dependencies::production(NavigationState& navigationState)
{
    return Dependencies{
        .navigationState = &navigationState,
        .router = &MacSettingsRouter::shared(),
        .stateSources = SettingsState::Sources::production(),
    };
}

SettingsViewModel::SettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      navigationState_(dependencies_.navigationState),
      state_(new SettingsState(dependencies_.stateSources, this))
{
    // Taken before connecting as the value to compare with, so a path that already has pages does
    // not count as a change.
    pathLength_ = navigationState_->path().size();
    connect(navigationState_, &NavigationState::pathChanged, this, &SettingsViewModel::followPathLength);
    connect(state_, &SettingsState::isAuthenticatedChanged, this, &SettingsViewModel::followAuthentication);
    connect(dependencies_.router, &MacSettingsRouter::requestChanged, this, &SettingsViewModel::handleRouterRequest);
    // Handles a request made before this model existed. Signals sent from here reach no outside
    // listener yet, so an owner has to read the resulting state itself.
    handleRouterRequest();
}

void SettingsViewModel::setShowAccountLogin(bool shown)
{
    assignChanged(showAccountLogin_, shown, [&] { emit showAccountLoginChanged(shown); });
}

void SettingsViewModel::setColumnVisibility(ColumnVisibility visibility)
{
    assignChanged(columnVisibility_, visibility, [&] { emit columnVisibilityChanged(visibility); });
}

void SettingsViewModel::showPane(SettingsPane pane)
{
    // Needed although setSelectedPane resets the path too: that method returns early for the same
    // pane. With two pages pushed on About, a new request for About still goes back to its root.
    resetPath();
    setPreferredCompactColumn(Column::detail);
    setSelectedPane(pane);
}

void SettingsViewModel::handleRouterRequest()
{
    const auto& request = dependencies_.router->request();
    if (!request) return;
    switch (request->route) {
    case ZarnKit::MacSettingsRoute::root:
        return;
    case ZarnKit::MacSettingsRoute::about:
        setShowAccountLogin(false);
        showPane(SettingsPane::about);
        return;
    case ZarnKit::MacSettingsRoute::login:
        // Asks the source directly because state_ reports false until its first refresh, and the
        // constructor can get here before that.
        if (dependencies_.stateSources.isAuthenticated()) {
            setShowAccountLogin(false);
            showPane(SettingsPane::account);
        } else {
            resetPath();
            setSelectedPane(std::nullopt);
            setPreferredCompactColumn(Column::sidebar);
            setShowAccountLogin(true);
        }
        return;
    }
}

void SettingsViewModel::resetPath()
{
    if (navigationState_) navigationState_->setPath({});
}

void SettingsViewModel::setSelectedPane(std::optional<SettingsPane> pane)
{
    // The new pane is stored before the path is reset, so whoever reacts to the path change
    // already reads the new selection.
    if (!storeIfChanged(selectedPane_, pane)) return;
    // Whatever changed the pane, the pushed pages belonged to the old one.
    resetPath();
    emit selectedPaneChanged();
}

void SettingsViewModel::setPreferredCompactColumn(Column column)
{
    assignChanged(preferredCompactColumn_, column, [&] { emit preferredCompactColumnChanged(column); });
}

// With no pane selected the comparison is unequal as well, so a sign-out then changes nothing.
void SettingsViewModel::followAuthentication(bool isAuthenticated)
{
    // Signing in selects nothing; signing out leaves the account pane.
    if (isAuthenticated || selectedPane_ != SettingsPane::account) return;
    resetPath();
    setSelectedPane(std::nullopt);
    setPreferredCompactColumn(Column::sidebar);
}

void SettingsViewModel::followPathLength()
{
    const qsizetype length = navigationState_->path().size();
    // Only the depth counts: going from 0 to 1 or from 2 to 1 prefers the detail column, swapping
    // one page for another does nothing, and a return to 0 leaves the column as it is.
    if (!storeIfChanged(pathLength_, length)) return;
    if (length > 0) setPreferredCompactColumn(Column::detail);
}

}  // namespace Zarn

#include "moc_SettingsViewModel.cpp"
