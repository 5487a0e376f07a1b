/*
 * Stores the path and the presented route and tells listeners about changes. The new value is in
 * place before the signal goes out, so a slot can read it back from the state.
 */
#include "NavigationState.h"

namespace Zarn {

NavigationState& NavigationState::environmentDefault()
{
    // Created on the first call and never deleted, so the reference stays good until the process
    // ends.
    static auto* state = new NavigationState;
    return *state;
}

void NavigationState::setPath(Path path)
{
    if (path == path_) return;
    path_ = std::move(path);
    emit pathChanged();
}

void NavigationState::setPresentation(std::optional<NavigationDestination> presentation)
{
    if (presentation == presentation_) return;
    presentation_ = std::move(presentation);
    emit presentationChanged();
}

void NavigationState::navigate(const NavigationDestination& destination)
{
    switch (destination.kind()) {
    case NavigationDestination::Kind::none:
        return;
    case NavigationDestination::Kind::webView:
        setPresentation(destination);
        return;
    default:
        // Appending always changes the path, so the equality test of setPath is not needed.
        path_.append(destination);
        emit pathChanged();
    }
}

}  // namespace Zarn

#include "moc_NavigationState.cpp"
