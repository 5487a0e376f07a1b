#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace Zarn {

// A plain-text label in white at `opacity`, for texts over the dark browse
// pages and their cards.
QLabel* makeWhiteLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent);

}  // namespace Zarn
