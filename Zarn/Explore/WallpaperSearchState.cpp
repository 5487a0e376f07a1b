/*
 * Passes each new value to assignIfChanged together with its field and that field's change signal.
 * The setters are independent: setting an error does not clear the items or the loading flag, so
 * the searching page updates each one itself.
 */
#include "WallpaperSearchState.h"

#include "Zarn/Common/ChangedValue.h"

namespace Zarn {

void WallpaperSearchState::setQuery(const QString& query)
{
    assignIfChanged(this, query_, query, &WallpaperSearchState::queryChanged);
}

void WallpaperSearchState::setItems(QList<ZarnKit::ZarnWallpaperSearchItem> items)
{
    // Taken by value and moved on, so a temporary list is not copied.
    assignIfChanged(this, items_, std::move(items), &WallpaperSearchState::itemsChanged);
}

void WallpaperSearchState::setIsLoading(bool isLoading)
{
    assignIfChanged(this, isLoading_, isLoading, &WallpaperSearchState::isLoadingChanged);
}

void WallpaperSearchState::setError(std::optional<ErrorViewState> error)
{
    assignIfChanged(this, error_, error, &WallpaperSearchState::errorChanged);
}

void WallpaperSearchState::setHasSearched(bool hasSearched)
{
    assignIfChanged(this, hasSearched_, hasSearched, &WallpaperSearchState::hasSearchedChanged);
}

}  // namespace Zarn

#include "moc_WallpaperSearchState.cpp"
