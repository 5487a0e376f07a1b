#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace Zarn {

// Asks where to save a JPEG file, proposing `proposedName`, in a dialog
// modal to `parent`'s window, opened in jpegSaveFolder(); the chosen path, or
// none when the user cancelled or `parent` went away meanwhile. The chosen
// path's folder is where the next dialog of the run opens.
QCoro::Task<std::optional<QString>> chooseJpegSavePath(QWidget* parent, QString proposedName);

// Where the dialog opens: the folder of the last path chosen in it during
// this run, while that folder exists; else the user's pictures folder (the
// XDG one) when it exists; else the home folder. Never the working folder.
QString jpegSaveFolder();

}  // namespace Zarn
