#pragma once

class QLabel;
class QWidget;

namespace Zarn {

// The text of a failure in a form: plain, wrapped, in the footnote font and red.
QLabel* makeFailureText(QWidget* parent);

}  // namespace Zarn
