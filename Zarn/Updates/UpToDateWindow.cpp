#include "UpToDateWindow.h"

#include "UpdateWindowText.h"

#include <QPushButton>

namespace Zarn {

UpToDateWindow::UpToDateWindow(const QString& runningDisplayVersion, std::function<void()> acknowledge, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.upToDate"), parent)
{
    //: Heading of the updater's window when no newer version exists.
    setHeading(tr("You're up to date!"));
    //: %1 is the running version, e.g. "2.4.1".
    addMessage(tr("Zarn %1 is currently the newest version available.").arg(isolatedUpdateText(runningDisplayVersion)));
    //: Button that closes the updater's window.
    addButton(tr("OK"), QStringLiteral("update.ok"), acknowledge)->setDefault(true);
    setDismissAnswer(std::move(acknowledge));
}

}  // namespace Zarn

#include "moc_UpToDateWindow.cpp"
