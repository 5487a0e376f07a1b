#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

namespace Zarn {

// Gives a pushed page its back control: a round arrow button at the start of
// the page's title row (the row that holds its "screenTitle" label), or in a
// row of its own at the top of a page without a title. Each press calls
// `back`. Returns the button.
QAbstractButton* installBackButton(QWidget* page, std::function<void()> back);

}  // namespace Zarn
