#pragma once

class QDialog;

namespace Zarn {

// A dialog is a window of its own and takes no palette from the widget it
// opens over: this gives it that widget's palette (the settings window's
// dark look). A file dialog becomes Qt's own, since the desktop's native one
// draws in the desktop's colours. Call it before the dialog is shown.
void matchParentLook(QDialog* dialog);

// The same for every window that Qt opens over a widget as it shows: a combo
// box's list, a context menu, a tool tip. Qt gives those the application's
// palette (a combo box's list the menus' own), so that a list over the dark
// settings window would show light, its scroll bar too. Once installed, each
// such window takes the palette of the window it opens over, where that
// window sets one of its own. Call once, after the application is made.
void followOpenerLooks();

}  // namespace Zarn
