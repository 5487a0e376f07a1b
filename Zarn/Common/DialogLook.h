#pragma once

class QDialog;

namespace Zarn {

// A dialog is a window of its own and takes no palette from the widget it
// opens over: this gives it that widget's palette (the settings window's
// dark look). A file dialog becomes Qt's own, since the desktop's native one
// draws in the desktop's colours. Call it before the dialog is shown.
void matchParentLook(QDialog* dialog);

}  // namespace Zarn
