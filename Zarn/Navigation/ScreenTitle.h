#pragma once

#include <QLabel>

class QVBoxLayout;

namespace Zarn {

// The navigation title of a screen, its window title, as the bold plain-text
// label its toolbar row shows.
QLabel* makeScreenTitle(QWidget* screen);

// The screen's own layout, edge to edge, whose first row is its title.
QVBoxLayout* makeTitledScreenLayout(QWidget* screen);

}  // namespace Zarn
