#pragma once

#include "ZarnKit/Mac/WallpaperHistoryEntry.h"

#include <QCoroTask>
#include <QFrame>
#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Zarn {

// One line of the random history: a thumbnail, what was set when, the
// wallpaper id, the failed displays, and a button that sets it again.
//
// The row holds no state of its own beyond its thumbnail: its busy look
// follows what the list passes in. The thumbnail comes from the downloaded
// file in the wallpaper cache when there is one, else from the entry's
// address over http or https through the image pipeline; it loads in the
// background and a row that is gone by then is left alone.
class WallpaperHistoryRow : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool isApplyingAny READ isApplyingAny WRITE setApplyingAny NOTIFY isApplyingAnyChanged)
    Q_PROPERTY(bool isApplyingThis READ isApplyingThis WRITE setApplyingThis NOTIFY isApplyingThisChanged)
public:
    static constexpr int kThumbnailSize = 44;

    WallpaperHistoryRow(ZarnKit::WallpaperHistoryEntry entry, bool isApplyingAny, bool isApplyingThis,
                        std::function<void()> onSetAsWallpaper, QWidget* parent = nullptr);

    const ZarnKit::WallpaperHistoryEntry& entry() const { return entry_; }
    bool isApplyingAny() const { return isApplyingAny_; }
    void setApplyingAny(bool applying);
    bool isApplyingThis() const { return isApplyingThis_; }
    void setApplyingThis(bool applying);

    // The loaded thumbnail, 44 points square; null while loading, after a
    // failure and when there is nothing to load.
    const QImage& thumbnail() const { return thumbnail_; }
    bool isLoadingThumbnail() const { return isLoadingThumbnail_; }

    // Where the thumbnail comes from: the cached file, else the entry's
    // address when it is http or https with a host; none otherwise.
    static std::optional<QUrl> thumbnailURL(const ZarnKit::WallpaperHistoryEntry& entry);
    // "<source> · <trigger> · <date and time>".
    static QString titleLine(const ZarnKit::WallpaperHistoryEntry& entry);

signals:
    void isApplyingAnyChanged(bool applying);
    void isApplyingThisChanged(bool applying);
    // The thumbnail loading ended, with an image or without.
    void thumbnailFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> loadThumbnail(QUrl url);
    void showThumbnail();
    void updateButton();

    const ZarnKit::WallpaperHistoryEntry entry_;
    bool isApplyingAny_;
    bool isApplyingThis_;
    const std::function<void()> onSetAsWallpaper_;

    QImage thumbnail_;
    bool isLoadingThumbnail_ = false;
    QLabel* thumbnailLabel_;
    QPushButton* button_;
    QProgressBar* progress_;
};

}  // namespace Zarn
