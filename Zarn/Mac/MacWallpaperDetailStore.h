#pragma once

#include "Zarn/Navigation/OpenWallpaperOptions.h"

#include "ZarnPublicAPI/ZarnWallpaper.h"

#include "Platform/Cancellation.h"
#include "Platform/Timestamp.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ZarnKit {
class FavoriteDataActor;
class ImagePipeline;
}  // namespace ZarnKit

namespace Zarn {

// The model of a wallpaper's detail page: for one wallpaper id, its catalogue
// record, the full-size picture and whether it is one of the user's
// favourites; adding it to the favourites or removing it; the text of the
// last failed load (shown in place of the page) and of the last failed action
// (shown as an alert, also written by the page).
//
// A load started while another runs supersedes it: the older one is
// cancelled and writes nothing after its next suspension, and neither does a
// load or a favourite change whose store has gone. Main thread only.
class MacWallpaperDetailStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(bool isUpdatingFavorite READ isUpdatingFavorite NOTIFY isUpdatingFavoriteChanged)
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
public:
    // Where the store reads and writes. The program uses `production()`.
    struct Dependencies {
        ZarnKit::ImagePipeline* images = nullptr;
        ZarnKit::FavoriteDataActor* favorites = nullptr;
        // The signed-in user's id, read each time the favourites are touched;
        // absent while nobody is signed in.
        std::function<std::optional<QString>()> userId;
        std::function<Platform::Timestamp()> now = [] { return Platform::Timestamp::now(); };

        // The shared image pipeline, favourites store and sign-in manager.
        static Dependencies production();
    };

    explicit MacWallpaperDetailStore(Dependencies dependencies, QObject* parent = nullptr);
    // Cancels a running load.
    ~MacWallpaperDetailStore() override;

    const std::optional<ZarnPublicAPI::ZarnWallpaper>& wallpaper() const { return wallpaper_; }
    QImage image() const { return image_; }
    bool isLoading() const { return isLoading_; }
    bool isFavorite() const { return isFavorite_; }
    bool isUpdatingFavorite() const { return isUpdatingFavorite_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    const std::optional<QString>& actionError() const { return actionError_; }
    // The page shows its own failures here, and clears the text when the
    // alert goes.
    void setActionError(std::optional<QString> error);

    // The record, then the picture, then the favourite state of `id`. Never
    // throws: a failure ends in `loadError`. The options are not read.
    QCoro::Task<> load(qint64 id, OpenWallpaperOptions options);
    // Adds the loaded wallpaper to the favourites of the user signed in now,
    // or removes it. Does nothing before a record has loaded or while a change
    // runs. Never throws: a failure ends in `actionError`.
    QCoro::Task<> toggleFavorite();

signals:
    void wallpaperChanged();
    void imageChanged();
    void isLoadingChanged(bool isLoading);
    void isFavoriteChanged(bool isFavorite);
    void isUpdatingFavoriteChanged(bool isUpdatingFavorite);
    void loadErrorChanged();
    void actionErrorChanged();

private:
    QString loadErrorText() const { return loadError_.value_or(QString()); }
    QString actionErrorText() const { return actionError_.value_or(QString()); }

    void setWallpaper(ZarnPublicAPI::ZarnWallpaper wallpaper);
    void setImage(QImage image);
    void setIsLoading(bool value);
    void setIsFavorite(bool value);
    void setIsUpdatingFavorite(bool value);
    void setLoadError(std::optional<QString> error);

    Dependencies dependencies_;
    std::optional<ZarnPublicAPI::ZarnWallpaper> wallpaper_;
    QImage image_;
    bool isLoading_ = false;
    bool isFavorite_ = false;
    bool isUpdatingFavorite_ = false;
    std::optional<QString> loadError_;
    std::optional<QString> actionError_;

    // The current load: its number and what cancels its requests.
    quint64 loadOperation_ = 0;
    Platform::CancellationToken loadCancellation_;
};

}  // namespace Zarn
