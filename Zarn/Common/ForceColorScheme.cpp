/*
 * Applies a light or dark palette to a widget and to the window that holds it.
 */
#include "ForceColorScheme.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace Zarn {

void forceColorScheme(QWidget* view, std::optional<ColorScheme> scheme)
{
    if (!scheme) return;
    const QPalette palette = *scheme == ColorScheme::dark ? ZarnUI::darkPalette() : QApplication::style()->standardPalette();
    view->setPalette(palette);
    // A child widget does not paint its palette's background unless told to.
    view->setAutoFillBackground(true);
    if (QWidget* window = view->window(); window != view) window->setPalette(palette);
}

}  // namespace Zarn
