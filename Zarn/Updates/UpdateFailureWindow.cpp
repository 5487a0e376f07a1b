#include "UpdateFailureWindow.h"

#include <QPushButton>

namespace Zarn {

UpdateFailureWindow::Texts UpdateFailureWindow::texts(Platform::UpdateFailureKind kind)
{
    using Kind = Platform::UpdateFailureKind;
    //: Follows the heading of an update that was refused or could not be fetched or installed.
    const QString unchanged = tr("The installed version of Zarn was not changed.");
    //: Follows the heading of a downloaded update that was refused.
    const QString deleted = tr("The downloaded file was deleted. The installed version of Zarn was not changed.");
    //: Follows the heading of an update check or download that failed on the way.
    const QString tryLater = tr("Check your connection to the internet, then try again later.");
    switch (kind) {
    case Kind::feedUnreachable:
        //: Heading of the updater's error window: the list of versions could not be fetched.
        return {tr("The update server could not be reached."), tryLater};
    case Kind::malformedFeed:
        //: Heading of the updater's error window: the list of versions is not readable.
        return {tr("The update information could not be read."),
                //: Follows the heading of a list of versions that could not be read.
                tr("Try again later.")};
    case Kind::noUsableUpdate:
        //: Heading of the updater's error window: the list of versions was read, but none of its versions could be used.
        return {tr("The update could not be checked."),
                //: Follows the heading of a list of versions none of which could be used.
                tr("The update server offered no version that Zarn can use. Try again later.")};
    case Kind::downloadFailed:
        //: Heading of the updater's error window: the new version could not be fetched.
        return {tr("The update could not be downloaded."), tryLater};
    case Kind::notEnoughSpace:
        //: Heading of the updater's error window: the disk filled up while the update was fetched or unpacked.
        return {tr("There is not enough space on the disk for the update."),
                //: Follows the heading of an update that did not fit on the disk.
                tr("Free some space in your home folder, then try again. The installed version of Zarn was not changed.")};
    case Kind::wrongLength:
        //: Heading of the updater's error window: the downloaded file is not as long as the update information says.
        return {tr("The downloaded update is incomplete or damaged and was not installed."), deleted};
    case Kind::badSignature:
        //: Heading of the updater's error window: the downloaded archive failed its signature check.
        return {tr("The update is improperly signed and was not installed."), deleted};
    case Kind::wrongVersion:
        //: Heading of the updater's error window: the downloaded archive holds another version than the one offered.
        return {tr("The update is not the version offered and was not installed."), deleted};
    case Kind::installFailed:
    default:
        //: Heading of the updater's error window: unpacking or switching to the new version failed.
        return {tr("The update could not be installed."), unchanged};
    }
}

UpdateFailureWindow::UpdateFailureWindow(const Platform::UpdateFailure& failure, std::function<void()> acknowledge,
                                         QWidget* parent)
    : UpdateWindow(QStringLiteral("update.failure"), parent)
{
    const Texts shown = texts(failure.kind);
    setHeading(shown.heading);
    addMessage(shown.message);
    //: Button that closes the updater's error window.
    addButton(tr("OK"), QStringLiteral("update.ok"), acknowledge)->setDefault(true);
    setDismissAnswer(std::move(acknowledge));
}

}  // namespace Zarn

#include "moc_UpdateFailureWindow.cpp"
