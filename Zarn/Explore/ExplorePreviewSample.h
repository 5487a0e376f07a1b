#pragma once

#include "ViewExploreSection.h"

#include <QList>

namespace Zarn {

// The fixed feed shown in the design-time preview environment: five hero
// images, "Featured Collections" with one collection, the tag row "Summer"
// and the categories "Popular Categories".
QList<ViewExploreSection> explorePreviewSections();

}  // namespace Zarn
