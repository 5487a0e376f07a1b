#pragma once

#include "MacWallpaperDetailStore.h"

#include "Zarn/Navigation/OpenWallpaperOptions.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace Zarn {

class ContentUnavailableView;
class FittedImageView;
class MacMenuBarModel;

// A wallpaper's detail page: the full-size picture on a black stage, who
// made it and where it would be set, and three actions: set it as the
// desktop picture (through the tray's model, so the page and the menu share
// one change at a time), save it as a JPEG file, and add it to or remove it
// from the favourites. It loads when first shown and again on "Try Again",
// a sign-in and a sign-out. Failures of the actions show in an "Error" alert.
class WallpaperDetailView : public QWidget {
    Q_OBJECT
public:
    // Asks where to save the picture, proposing a name; none when cancelled.
    using SavePathChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString proposedName)>;

    struct Services {
        MacMenuBarModel* desktop = nullptr;
        MacWallpaperDetailStore::Dependencies store;
        SavePathChooser chooseSavePath;

        // The tray's model, the store's production services and the file dialog.
        static Services production();
    };

    WallpaperDetailView(qint64 wallpaperId, OpenWallpaperOptions options, Services services,
                        QWidget* parent = nullptr);
    ~WallpaperDetailView() override;

    qint64 wallpaperId() const { return wallpaperId_; }
    const OpenWallpaperOptions& options() const { return options_; }
    MacWallpaperDetailStore& store() const { return *store_; }
    // The last "Set as Wallpaper" succeeded on every display.
    bool didApply() const { return didApply_; }
    QUuid reloadID() const { return reloadID_; }

    // A new load, replacing the one that runs.
    void reload();
    // Saves the shown picture as a JPEG file where the user chooses.
    QCoro::Task<> exportImage();
    // Sets the shown wallpaper as the desktop picture.
    QCoro::Task<> setAsWallpaper();

    QStackedWidget* stage() const { return stage_; }
    QWidget* loadingView() const { return loading_; }
    ContentUnavailableView* unavailableView() const { return unavailable_; }
    FittedImageView* imageView() const { return image_; }
    QWidget* bottomBar() const { return bar_; }
    QLabel* authorLabel() const { return author_; }
    QLabel* displayTargetLabel() const { return displayTarget_; }
    QWidget* applyProgress() const { return applyProgress_; }
    QPushButton* applyButton() const { return applyButton_; }
    QToolButton* favoriteButton() const { return favoriteButton_; }
    QToolButton* saveButton() const { return saveButton_; }
    // The open "Error" alert; null while none is shown.
    QMessageBox* alert() const { return alert_; }

signals:
    void didApplyChanged(bool didApply);
    // A load of this page ended (not one that a newer load replaced).
    void loadFinished();

private:
    QWidget* makeToolbar();
    QWidget* makeBottomBar();
    QCoro::Task<> runLoad(QUuid reloadID);
    void setDidApply(bool value);
    void updateContent();
    void updateBar();
    void updateFavoriteButton();
    void updateApplyButton();
    void updateAlert();

    const qint64 wallpaperId_;
    const OpenWallpaperOptions options_;
    MacMenuBarModel& desktop_;
    const SavePathChooser chooseSavePath_;
    MacWallpaperDetailStore* store_;
    bool didApply_ = false;
    QUuid reloadID_;

    QWidget* toolbarActions_ = nullptr;
    QToolButton* favoriteButton_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QStackedWidget* stage_ = nullptr;
    QWidget* loading_ = nullptr;
    ContentUnavailableView* unavailable_ = nullptr;
    FittedImageView* image_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* displayTarget_ = nullptr;
    QWidget* applyProgress_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPointer<QMessageBox> alert_;
};

}  // namespace Zarn
