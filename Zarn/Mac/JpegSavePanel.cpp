#include "JpegSavePanel.h"

#include "Zarn/Common/DialogLook.h"
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace Zarn {

namespace {

// The folder of the last path chosen in the dialog; empty before the first.
QString& lastChosenFolder()
{
    static QString folder;
    return folder;
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

QString jpegSaveFolder()
{
    if (isFolder(lastChosenFolder())) return lastChosenFolder();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (isFolder(pictures)) return pictures;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> chooseJpegSavePath(QWidget* parent, QString proposedName)
{
    // Owned by the window, so that it outlives a page popped meanwhile.
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr);
    matchParentLook(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::WindowModal);
    //: File type offered when a wallpaper is saved.
    dialog->setNameFilter(QFileDialog::tr("JPEG Image (*.jpg *.jpeg)"));
    dialog->setDirectory(jpegSaveFolder());
    dialog->selectFile(proposedName);
    dialog->open();
    QPointer<QWidget> page(parent);
    // The answer comes queued: the dialog is released only once it is read.
    const std::optional<int> result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (!page || result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    const QString path = chosen.constFirst();
    lastChosenFolder() = QFileInfo(path).absolutePath();
    co_return path;
}

}  // namespace Zarn
