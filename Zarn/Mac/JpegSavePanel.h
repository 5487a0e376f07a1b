#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace Zarn {

// Asks where to save a JPEG file, proposing `proposedName`, in a dialog
// modal to `parent`'s window; the chosen path, or none when the user
// cancelled or `parent` went away meanwhile.
QCoro::Task<std::optional<QString>> chooseJpegSavePath(QWidget* parent, QString proposedName);

}  // namespace Zarn
