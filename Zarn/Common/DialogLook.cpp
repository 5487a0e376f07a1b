#include "DialogLook.h"

#include <QDialog>
#include <QFileDialog>

namespace Zarn {

void matchParentLook(QDialog* dialog)
{
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) files->setOption(QFileDialog::DontUseNativeDialog);
    QWidget* parent = dialog->parentWidget();
    if (!parent) return;
    // An inherited palette says it sets nothing: mark every role as set, or
    // the dialog would fall back to the application's.
    QPalette look = parent->palette();
    look.setResolveMask(~QPalette::ResolveMask(0));
    dialog->setPalette(look);
}

}  // namespace Zarn
