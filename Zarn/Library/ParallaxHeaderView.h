#pragma once

#include <QUrl>
#include <QWidget>

namespace ZarnKit {
class ImagePipeline;
}

namespace Zarn {

class RemotePicture;

// Where the header image stands for a scroll offset `s` (positive when the
// page is scrolled up, negative while it is pulled down past its top). The
// detail layout passes its scroll bar's value, never negative on this desktop
// (no rubber-band over-scroll): the pulled-down case is kept but never occurs.
struct ParallaxHeaderGeometry {
    double height = 0;   // 300, or 300 − s while pulled down
    double offset = 0;   // min(s, 0): the top stays put while it grows
    double opacity = 1;  // 1 at the top, fading to 0.3 over the first 140 of scrolling

    friend bool operator==(const ParallaxHeaderGeometry&, const ParallaxHeaderGeometry&) = default;
};

// The header image of a detail page: the picture aspect-filled under a
// gradient from black at 0.2 to opaque black, fading as the page scrolls up.
// Its owner places it with `geometryFor()`; no placeholder shows while the
// picture loads.
class ParallaxHeaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeight = 300;
    static constexpr double kFadeDistance = 200;
    static constexpr double kMinimumOpacity = 0.3;

    static ParallaxHeaderGeometry geometryFor(double scrollOffset);

    explicit ParallaxHeaderView(QUrl imageURL, QWidget* parent = nullptr, ZarnKit::ImagePipeline* pipeline = nullptr);

    QUrl imageURL() const;
    double scrollOffset() const { return scrollOffset_; }
    void setScrollOffset(double scrollOffset);
    // The picture's opacity now.
    double imageOpacity() const { return geometryFor(scrollOffset_).opacity; }
    const RemotePicture& picture() const { return *picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void requestPicture();

    RemotePicture* picture_;
    double scrollOffset_ = 0;
};

}  // namespace Zarn
