#include "UpdateFailureWindow.h"

#include <QPushButton>

namespace Zarn {

QString UpdateFailureWindow::headingText(Platform::UpdateFailureKind kind)
{
    using Kind = Platform::UpdateFailureKind;
    switch (kind) {
    case Kind::feedUnreachable:
        //: Heading of the updater's error window: the list of versions could not be fetched.
        return tr("The update server could not be reached.");
    case Kind::malformedFeed:
        //: Heading of the updater's error window: the list of versions is not readable.
        return tr("The update information could not be read.");
    case Kind::downloadFailed:
        //: Heading of the updater's error window: the new version could not be fetched.
        return tr("The update could not be downloaded.");
    case Kind::badSignature:
        //: Heading of the updater's error window: the downloaded archive failed its signature check.
        return tr("The update is improperly signed and was not installed.");
    case Kind::installFailed:
        //: Heading of the updater's error window: unpacking or switching to the new version failed.
        return tr("The update could not be installed.");
    case Kind::wrongVersion:
        //: Heading of the updater's error window: the downloaded archive holds another version than the one offered.
        return tr("The update is not the version offered and was not installed.");
    }
    return {};
}

UpdateFailureWindow::UpdateFailureWindow(const Platform::UpdateFailure& failure, std::function<void()> acknowledge,
                                         QWidget* parent)
    : UpdateWindow(QStringLiteral("update.failure"), parent)
{
    setHeading(headingText(failure.kind));
    if (failure.kind == Platform::UpdateFailureKind::badSignature ||
        failure.kind == Platform::UpdateFailureKind::wrongVersion) {
        //: Follows the heading of a refused, improperly signed update.
        addMessage(tr("The downloaded file was deleted. The installed version of Zarn was not changed."));
    }
    addReason(failure.reason);
    //: Button that closes the updater's error window.
    addButton(tr("OK"), QStringLiteral("update.ok"), acknowledge)->setDefault(true);
    setDismissAnswer(std::move(acknowledge));
}

}  // namespace Zarn

#include "moc_UpdateFailureWindow.cpp"
