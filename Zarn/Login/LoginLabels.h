#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace Zarn {

// A plain-text label of the sign-in screens in the system font at `size`,
// in `color` (the surrounding text colour when absent).
QLabel* loginLabel(const QString& text, qreal size, QFont::Weight weight, std::optional<QColor> color, QWidget* parent);

// Sets the label's text colour.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace Zarn
