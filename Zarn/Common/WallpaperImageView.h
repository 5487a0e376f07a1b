#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ZarnKit {
class ImagePipeline;
}

namespace Zarn {

class PulseView;
class RemotePicture;

// The thumbnail of a wallpaper wherever wallpapers are listed or previewed.
// It fills the frame its owner gives it (the owner sizes and clips it):
// - text beginning with "http" (case-sensitive) that parses as an address:
//   the remote picture through the image pipeline, aspect-filled, decoded
//   at the frame's pixel size, with a pulsing grey placeholder until it is
//   there (and for good when it fails: no retry, no error text);
// - other text that parses as an address: a picture of the program's own
//   assets by that name, aspect-filled; nothing is drawn when there is no
//   such asset. Names are looked up only under ":/Zarn/Assets/" and only
//   when they are letters, digits, "_" and "-": any other text (a path,
//   "file:" or "../" address) reads no file and draws nothing;
// - no text, or text that is no address: a still grey rectangle.
// With `onTap` a click (or Space/Enter) anywhere in the frame runs it, and
// the view reads "Wallpaper" with the tooltip "Select to view details".
// The live-photo inputs are kept, not drawn.
class WallpaperImageView : public QWidget {
    Q_OBJECT
public:
    enum class Layer { remote, asset, placeholder };

    WallpaperImageView(std::optional<QString> imageURL, std::optional<QString> livePhotoVideoURL,
                       std::optional<QString> identifier, bool allowLivePhotoPlay, std::function<void()> onTap,
                       QWidget* parent = nullptr, ZarnKit::ImagePipeline* pipeline = nullptr);

    static Layer layerFor(const std::optional<QString>& imageURL);
    // The resource path of an asset name, when the name is acceptable and the
    // asset exists.
    static std::optional<QString> assetPath(const QString& name);

    const std::optional<QString>& imageURL() const { return imageURL_; }
    const std::optional<QString>& livePhotoVideoURL() const { return livePhotoVideoURL_; }
    const std::optional<QString>& identifier() const { return identifier_; }
    bool allowLivePhotoPlay() const { return allowLivePhotoPlay_; }
    bool isTappable() const { return static_cast<bool>(onTap_); }

    Layer layer() const { return layer_; }
    // What is drawn: the remote picture once it is there, or the asset.
    const QImage& image() const { return image_; }
    // Whether the pulsing placeholder shows.
    bool isShowingPlaceholder() const;
    PulseView* placeholder() const { return pulse_; }

    QSize sizeHint() const override { return {150, 100}; }

signals:
    // The remote picture arrived, or it failed (the placeholder stays).
    void loadFinished(bool succeeded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startLoadingIfNeeded();
    void showRemotePicture(bool succeeded);
    void tap();

    const std::optional<QString> imageURL_;
    const std::optional<QString> livePhotoVideoURL_;
    const std::optional<QString> identifier_;
    const bool allowLivePhotoPlay_;
    const std::function<void()> onTap_;

    const Layer layer_;
    QImage image_;
    PulseView* pulse_ = nullptr;
    RemotePicture* picture_ = nullptr;  // the remote layer's picture
    bool pressed_ = false;
};

}  // namespace Zarn
