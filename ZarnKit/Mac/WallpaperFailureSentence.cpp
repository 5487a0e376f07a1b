#include "WallpaperFailureSentence.h"

#include "WallpaperApplyError.h"
#include "WallpaperDownloadError.h"

#include "ZarnKit/API/HTTPError.h"

#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnPublicAPIError.h"

#include "Platform/FileSystemError.h"
#include "Platform/Json.h"
#include "Platform/ObjectCache.h"

#include <QCoreApplication>

namespace ZarnKit {

namespace {

QString text(const char* source) { return QCoreApplication::translate("WallpaperFailureSentence", source); }

QString unreachable()
{
    //: A wallpaper change got no answer from the catalogue or the image server
    return text("Could not reach the server.");
}

QString timedOut()
{
    //: A wallpaper change waited too long for the catalogue or the image server
    return text("The server did not answer.");
}

QString badAnswer()
{
    //: The catalogue or the image server answered, but not with a wallpaper
    return text("The server sent no wallpaper.");
}

QString unreadablePicture()
{
    //: The downloaded wallpaper is too large or is no picture that can be shown
    return text("The picture could not be read.");
}

QString notSaved()
{
    //: The downloaded wallpaper could not be written to this computer's cache
    return text("Could not save the picture.");
}

// The program's own text, unless it names a file of this machine.
QString ownText(const QString& description, const QString& instead)
{
    return description.contains(u'/') ? instead : description;
}

}  // namespace

QString wallpaperFailureSentence(const std::exception_ptr& failure)
{
    const QString description = Platform::localizedDescriptionOf(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ZarnPublicAPI::ZarnNetworkError& error) {
        return error.isTimeout() ? timedOut() : unreachable();
    } catch (const HTTPError& error) {
        if (error.kind() == HTTPError::Kind::cancelled) return description;
        if (error.kind() == HTTPError::Kind::transport) return error.isTimeout() ? timedOut() : unreachable();
        return badAnswer();
    } catch (const ZarnPublicAPI::ZarnPublicAPIError&) {
        return badAnswer();
    } catch (const WallpaperDownloadError& error) {
        using Case = WallpaperDownloadError::Case;
        return error.kind() == Case::tooLarge || error.kind() == Case::notAPicture ? unreadablePicture() : badAnswer();
    } catch (const Platform::Json::DecodingError&) {
        return badAnswer();
    } catch (const Platform::FileSystemError&) {
        return notSaved();
    } catch (const Platform::ObjectCache::StorageError&) {
        return notSaved();
    } catch (const WallpaperApplyError&) {
        return ownText(description, WallpaperApplyError::allDisplaysFailed().localizedDescription());
    } catch (...) {
    }
    //: A wallpaper change failed for a reason that names a file
    return ownText(description, text("Could not set the wallpaper."));
}

}  // namespace ZarnKit
