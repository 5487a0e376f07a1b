#include "UpdateCheckingWindow.h"

#include <QProgressBar>

namespace Zarn {

UpdateCheckingWindow::UpdateCheckingWindow(std::function<void()> cancel, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.checking"), parent)
{
    //: Heading of the updater's window while it looks for a new version.
    setHeading(tr("Checking for updates\u2026"));
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("update.progress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    addContent(bar);
    //: Button that stops the running update check.
    addButton(tr("Cancel"), QStringLiteral("update.cancel"), cancel);
    setDismissAnswer(std::move(cancel));
}

}  // namespace Zarn

#include "moc_UpdateCheckingWindow.cpp"
