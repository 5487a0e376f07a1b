/*
 * Builds a QLabel whose text first passes through shownServerLabel and whose colour is set in its
 * palette.
 */
#include "WhiteLabel.h"

#include "ServerText.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QLabel>

namespace Zarn {

QLabel* makeWhiteLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(shownServerLabel(text), parent);
    // Set explicitly because QLabel otherwise guesses, and would render text that looks like
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    const QColor colour = ZarnUI::withOpacity(Qt::white, opacity);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace Zarn
