#include "CannotInstallHereWindow.h"

#include <QPushButton>

namespace Zarn {

CannotInstallHereWindow::CannotInstallHereWindow(const QString& reason, const QUrl& webPage,
                                                 std::function<void(bool openPage)> reply, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.cannotInstallHere"), parent)
{
    //: Heading of the updater's window when this installation cannot update itself.
    setHeading(tr("Zarn can't update itself here"));
    addReason(reason);
    //: Follows the reason why this installation cannot update itself.
    addMessage(tr("Nothing was changed. You can download the new version from its web page and install it yourself."));
    //: Button that closes the window without opening the release page.
    QPushButton* ok = addButton(tr("OK"), QStringLiteral("update.ok"), [reply] { reply(false); });
    if (!webPage.isEmpty()) {
        //: Button that opens the new version's page in the browser.
        QPushButton* open = addButton(tr("Open Release Page"), QStringLiteral("update.openPage"),
                                      [reply] { reply(true); });
        open->setDefault(true);
    } else {
        ok->setDefault(true);
    }
    setDismissAnswer([reply = std::move(reply)] { reply(false); });
}

}  // namespace Zarn

#include "moc_CannotInstallHereWindow.cpp"
