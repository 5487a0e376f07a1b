#include "WallpaperDownloadError.h"

#include <QCoreApplication>

namespace ZarnKit {

QString WallpaperDownloadError::errorDescription() const
{
    switch (case_) {
    case Case::httpStatus:
        //: Download failure; %1 is the HTTP status code, such as 404
        return QCoreApplication::translate("WallpaperDownloadError", "The image server returned HTTP %1.").arg(statusCode_);
    case Case::unsupportedContentType: {
        //: Stands for the file type when the image server sent none
        const QString type = mimeType_ ? *mimeType_ : QCoreApplication::translate("WallpaperDownloadError", "Unknown file type");
        //: Download failure; %1 is the file type the server sent, such as text/html
        return QCoreApplication::translate("WallpaperDownloadError", "The downloaded file is not an image (%1).").arg(type);
    }
    case Case::invalidResponse:
        return QCoreApplication::translate("WallpaperDownloadError", "The image server returned an invalid response.");
    case Case::tooLarge:
        //: Download failure; %1 is the largest image size in MiB, such as 256
        return QCoreApplication::translate("WallpaperDownloadError", "The image is larger than %1 MiB.")
            .arg(largestBytes_ / (1024 * 1024));
    case Case::notAPicture:
        //: Download failure; %1 says why, in English, such as "its bytes are not a known picture format"
        return QCoreApplication::translate("WallpaperDownloadError", "The downloaded file is not a picture that can be shown (%1).")
            .arg(reason_);
    }
    return {};
}

QString WallpaperDownloadError::describe() const
{
    switch (case_) {
    case Case::httpStatus: return QStringLiteral("httpStatus(%1)").arg(statusCode_);
    case Case::unsupportedContentType:
        return mimeType_ ? QStringLiteral("unsupportedContentType(Optional(\"%1\"))").arg(*mimeType_)
                         : QStringLiteral("unsupportedContentType(nil)");
    case Case::invalidResponse: return QStringLiteral("invalidResponse");
    case Case::tooLarge: return QStringLiteral("tooLarge(%1)").arg(largestBytes_);
    case Case::notAPicture: return QStringLiteral("notAPicture(\"%1\")").arg(reason_);
    }
    return {};
}

}  // namespace ZarnKit
