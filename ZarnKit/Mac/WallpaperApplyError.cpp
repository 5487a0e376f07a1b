#include "WallpaperApplyError.h"

#include <QCoreApplication>

namespace ZarnKit {

QString WallpaperApplyError::describe() const
{
    switch (case_) {
    case Case::alreadyInProgress: return QStringLiteral("alreadyInProgress");
    case Case::invalidImageURL: return QStringLiteral("invalidImageURL");
    case Case::allDisplaysFailed: return QStringLiteral("allDisplaysFailed");
    }
    return {};
}

QString WallpaperApplyError::localizedDescription() const
{
    switch (case_) {
    case Case::alreadyInProgress:
        //: A second wallpaper change was asked for while one runs
        return QCoreApplication::translate("WallpaperApplyError", "A wallpaper change is already running.");
    case Case::invalidImageURL:
        //: The catalogue's record of a wallpaper has no usable image address
        return QCoreApplication::translate("WallpaperApplyError", "The wallpaper does not contain a valid image URL.");
    case Case::allDisplaysFailed:
        if (reason_) return *reason_;
        //: The desktop refused the new wallpaper on every display it was meant for
        return QCoreApplication::translate("WallpaperApplyError", "The wallpaper could not be applied to any selected display.");
    }
    return {};
}

}  // namespace ZarnKit
