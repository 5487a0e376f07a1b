#pragma once

#include "ViewExploreSection.h"

#include "ZarnKit/API/ExploreResponse.h"

#include <QList>
#include <QLocale>

namespace Zarn {

// The display sections of the server's explore feed, in its order. A today
// row is "hero_<i>", i being its position among all the server's sections.
// Rows whose list is empty are left out (they still count for i), except the
// row of collections, which stays with an empty list. Hero titles are the
// wallpaper's day as `locale` writes "EEEE, MMM d".
//
// The feed carries no lock state for its wallpapers, so nothing built here
// is locked.
QList<ViewExploreSection> exploreDisplaySections(const QList<ZarnKit::ExploreSection>& content,
                                                 const QLocale& locale = QLocale());

}  // namespace Zarn
