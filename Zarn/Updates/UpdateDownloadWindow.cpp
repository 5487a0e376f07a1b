#include "UpdateDownloadWindow.h"

#include "UpdateWindowText.h"

#include <QLabel>
#include <QProgressBar>

namespace Zarn {

namespace {
// The bar's steps; a count of bytes does not fit its int range.
constexpr int kSteps = 1000;
}  // namespace

UpdateDownloadWindow::UpdateDownloadWindow(qint64 expectedBytes, std::function<void()> cancel, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.downloading"), parent)
{
    //: Heading of the updater's window while the new version is fetched.
    setHeading(tr("Downloading update\u2026"));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("update.progress"));
    bar_->setTextVisible(false);
    addContent(bar_);
    progress_ = makeSecondaryLabel(QString(), QStringLiteral("update.bytes"));
    addContent(progress_);
    setProgress(0, expectedBytes);
    if (cancel) {
        //: Button that stops the download of the new version.
        addButton(tr("Cancel"), QStringLiteral("update.cancel"), cancel);
        setDismissAnswer(std::move(cancel));
    }
}

void UpdateDownloadWindow::setProgress(qint64 receivedBytes, qint64 expectedBytes)
{
    if (expectedBytes <= 0) {
        bar_->setRange(0, 0);
        //: %1 is how much of the new version has arrived, e.g. "3.2 MB".
        progress_->setText(tr("%1 received").arg(updateByteCountText(receivedBytes)));
        return;
    }
    const qint64 received = qBound<qint64>(0, receivedBytes, expectedBytes);
    bar_->setRange(0, kSteps);
    bar_->setValue(int(double(received) / double(expectedBytes) * kSteps));
    //: %1 is how much has arrived, %2 the size of the new version, e.g. "3.2 MB of 18.5 MB".
    progress_->setText(tr("%1 of %2").arg(updateByteCountText(received), updateByteCountText(expectedBytes)));
}

void UpdateDownloadWindow::showPreparing()
{
    setObjectName(QStringLiteral("update.preparing"));
    //: Heading of the updater's window while the verified update is unpacked.
    setHeading(tr("Preparing the update\u2026"));
    bar_->setRange(0, 0);
    //: Beneath the bar while the verified update is unpacked.
    progress_->setText(tr("The download is verified and is being unpacked."));
}

}  // namespace Zarn

#include "moc_UpdateDownloadWindow.cpp"
