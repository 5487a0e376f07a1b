#include "UpdateRolledBackWindow.h"

#include "UpdateWindowText.h"

#include <QPushButton>

namespace Zarn {

QString UpdateRolledBackWindow::causeText(Platform::FailedUpdateRecord::Cause cause)
{
    using Cause = Platform::FailedUpdateRecord::Cause;
    switch (cause) {
    case Cause::exited:
        //: Why an installed update was undone: the new version quit or crashed at once.
        return tr("The new version stopped right after it started, so the version you had before was put back.");
    case Cause::notReported:
        //: Why an installed update was undone: the new version hung while starting.
        return tr("The new version did not finish starting, so the version you had before was put back.");
    case Cause::notStarted:
        //: Why an installed update was undone: the new version could not be run at all.
        return tr("The new version could not be started, so the version you had before was put back.");
    case Cause::interrupted:
        //: Why an installed update was undone: e.g. the user logged out while Zarn restarted.
        return tr("Installing was interrupted (for example by logging out) before the new version could confirm "
                  "that it works, so the version you had before was put back.");
    }
    return {};
}

UpdateRolledBackWindow::UpdateRolledBackWindow(const Platform::FailedUpdateRecord& record,
                                               std::function<void()> acknowledge, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.rolledBack"), parent)
{
    if (record.displayVersion.isEmpty()) {
        //: Heading of the window shown after an update was undone, when its version is not known.
        setHeading(tr("The update could not be installed."));
    } else {
        //: Heading of the window shown after an update was undone. %1 is its version, e.g. "2.4.1".
        setHeading(tr("The update to Zarn %1 could not be installed.").arg(isolatedUpdateText(record.displayVersion)));
    }
    addMessage(causeText(record.cause));
    //: Follows the reason an update was undone.
    addMessage(tr("Zarn will not offer this version again by itself; a newer version will be offered as usual, and "
                  "Check for Updates… still finds this one."));
    //: Button that closes the window about an undone update.
    addButton(tr("OK"), QStringLiteral("update.ok"), acknowledge)->setDefault(true);
    setDismissAnswer(std::move(acknowledge));
}

}  // namespace Zarn

#include "moc_UpdateRolledBackWindow.cpp"
