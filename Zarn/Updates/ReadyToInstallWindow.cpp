#include "ReadyToInstallWindow.h"

#include "UpdateWindowText.h"

#include <QPushButton>

namespace Zarn {

ReadyToInstallWindow::ReadyToInstallWindow(const QString& displayVersion, std::function<void(bool install)> reply,
                                           QWidget* parent)
    : UpdateWindow(QStringLiteral("update.ready"), parent)
{
    //: Heading of the updater's window once the new version is ready.
    setHeading(tr("Ready to Install"));
    //: %1 is the new version, e.g. "2.5.0".
    addMessage(tr("Zarn %1 is ready to be installed. Zarn will quit and open again.").arg(isolatedUpdateText(displayVersion)));
    //: Button that switches to the new version and starts it.
    QPushButton* install = addButton(tr("Install and Relaunch"), QStringLiteral("update.installAndRelaunch"),
                                     [reply] { reply(true); });
    install->setDefault(true);
    install->setFocus();
    setDismissAnswer([reply = std::move(reply)] { reply(false); });
}

}  // namespace Zarn

#include "moc_ReadyToInstallWindow.cpp"
