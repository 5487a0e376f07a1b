#pragma once

#include "ZarnKit/API/CollectionListResponse.h"

#include <QAbstractButton>

#include <array>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace Zarn {

class WallpaperImageView;

// One card of the collections list, 220 high and as wide as it is placed: the
// collection's first three thumbnails fanned out towards the bottom right, its
// name, author (when shown) and wallpaper count at the top left, wrapped
// before the front thumbnail, on the window colour, clipped to rounded
// corners. A click anywhere on it runs `onOpen`.
class CollectionCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    // One thumbnail of the fan, back to front.
    struct FanLayer {
        QSize size;
        qreal rotationDegrees;  // negative: anticlockwise
        QPointF offset;         // of its centre from the card's centre line, from the top
        qreal scale;
        bool casts;             // a shadow
    };
    static const std::array<FanLayer, 3>& fanLayers();

    CollectionCard(ZarnKit::CollectionListItem collection, std::function<void()> onOpen, QWidget* parent = nullptr);

    const ZarnKit::CollectionListItem& collection() const { return collection_; }
    // Back to front.
    const std::array<WallpaperImageView*, 3>& thumbnails() const { return thumbnails_; }
    QLabel* nameLabel() const { return name_; }
    // Null when the author is absent or not to be shown.
    QLabel* authorLabel() const { return author_; }
    QLabel* countLabel() const { return count_; }
    // The "N Wallpapers" text.
    static QString countText(const ZarnKit::CollectionListItem& collection);

    // Where the texts end: before the front thumbnail, as it is turned.
    int textRight() const;

    QSize sizeHint() const override { return {340, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeThumbnails();

    const ZarnKit::CollectionListItem collection_;
    std::array<QWidget*, 3> layers_{};
    std::array<WallpaperImageView*, 3> thumbnails_{};
    QLabel* name_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* count_ = nullptr;
    QVBoxLayout* texts_ = nullptr;
};

}  // namespace Zarn
