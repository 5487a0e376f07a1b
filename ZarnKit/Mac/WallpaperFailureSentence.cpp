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

enum class Kind { unreachable, timedOut, badAnswer, unreadablePicture, notSaved };

QString sentence(Kind kind)
{
    const char* source = nullptr;
    switch (kind) {
    case Kind::unreachable:
        //: A wallpaper change got no answer from the catalogue or the image server
        source = QT_TRANSLATE_NOOP("WallpaperFailureSentence", "Could not reach the server.");
        break;
    case Kind::timedOut:
        //: A wallpaper change waited too long for the catalogue or the image server
        source = QT_TRANSLATE_NOOP("WallpaperFailureSentence", "The server did not answer.");
        break;
    case Kind::badAnswer:
        //: The catalogue or the image server answered, but not with a wallpaper
        source = QT_TRANSLATE_NOOP("WallpaperFailureSentence", "The server sent no wallpaper.");
        break;
    case Kind::unreadablePicture:
        //: The downloaded wallpaper is too large or is no picture that can be shown
        source = QT_TRANSLATE_NOOP("WallpaperFailureSentence", "The picture could not be read.");
        break;
    case Kind::notSaved:
        //: The downloaded wallpaper could not be written to this computer's cache
        source = QT_TRANSLATE_NOOP("WallpaperFailureSentence", "Could not save the picture.");
        break;
    }
    return QCoreApplication::translate("WallpaperFailureSentence", source);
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
        return error.isTimeout() ? sentence(Kind::timedOut) : sentence(Kind::unreachable);
    } catch (const HTTPError& error) {
        if (error.kind() == HTTPError::Kind::cancelled) return description;
        if (error.kind() == HTTPError::Kind::transport) return error.isTimeout() ? sentence(Kind::timedOut) : sentence(Kind::unreachable);
        return sentence(Kind::badAnswer);
    } catch (const ZarnPublicAPI::ZarnPublicAPIError&) {
        return sentence(Kind::badAnswer);
    } catch (const WallpaperDownloadError& error) {
        using Case = WallpaperDownloadError::Case;
        return error.kind() == Case::tooLarge || error.kind() == Case::notAPicture ? sentence(Kind::unreadablePicture) : sentence(Kind::badAnswer);
    } catch (const Platform::Json::DecodingError&) {
        return sentence(Kind::badAnswer);
    } catch (const Platform::FileSystemError&) {
        return sentence(Kind::notSaved);
    } catch (const Platform::ObjectCache::StorageError&) {
        return sentence(Kind::notSaved);
    } catch (const WallpaperApplyError&) {
        return ownText(description, WallpaperApplyError::allDisplaysFailed().localizedDescription());
    } catch (...) {
    }
    //: A wallpaper change failed for a reason that names a file
    return ownText(description, QCoreApplication::translate("WallpaperFailureSentence", "Could not set the wallpaper."));
}

}  // namespace ZarnKit
