#pragma once

#include <QLabel>

namespace Zarn {

// The navigation title of a screen, its window title, as the bold plain-text
// label its toolbar row shows.
QLabel* makeScreenTitle(QWidget* screen);

}  // namespace Zarn
