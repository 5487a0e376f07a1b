/*
 * Builds the bordered button look as a callable and passes it through Backport as the fallback;
 * buttons other than push and tool buttons are left unchanged.
 */
#include "GlassButtonStyle.h"

#include <QPushButton>
#include <QToolButton>

namespace Zarn {

ButtonStyle defaultButtonStyle()
{
    return [](QAbstractButton& button) {
        if (auto* push = qobject_cast<QPushButton*>(&button)) push->setFlat(false);
        if (auto* tool = qobject_cast<QToolButton*>(&button)) tool->setAutoRaise(false);
    };
}

void glassButtonStyle(QAbstractButton& button, const ButtonStyle& fallback)
{
    Backport(&button).glassButtonStyle(fallback);
}

}  // namespace Zarn
