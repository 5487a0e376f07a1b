/*
 * Draws the named symbol into the label as a pixmap, and draws it again on palette and screen
 * changes, because a finished pixmap keeps its old colour and resolution.
 */
#include "SettingsIcon.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"

#include <QEvent>

namespace Zarn {

SettingsIcon::SettingsIcon(QString systemSymbol, QWidget* parent) : QLabel(parent), systemSymbol_(std::move(systemSymbol))
{
    setAlignment(Qt::AlignCenter);
    // Makes the first pixmap; changeEvent replaces it later.
    render();
}

void SettingsIcon::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Follows the window's palette (a subtree forced dark) and its scale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ScreenChangeInternal) render();
}

void SettingsIcon::render()
{
    setPixmap(ZarnUI::SystemSymbol::pixmap(systemSymbol_, kSize, ZarnUI::color(ZarnUI::SystemColor::primary, palette()),
                                           devicePixelRatioF()));
}

}  // namespace Zarn

#include "moc_SettingsIcon.cpp"
