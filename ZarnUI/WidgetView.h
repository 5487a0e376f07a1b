#pragma once

#include "Frame.h"
#include "WidgetItem.h"

#include <QWidget>

namespace ZarnUI {

// A wallpaper in its frame, at the item's display size centred in the view:
// the wallpaper fills the display size less the frame's padding on every edge,
// keeping its aspect (cropped, never letter-boxed; what overflows is clipped
// at the display size), and the frame's overlay, if any, fills the whole
// display size over it.
class WidgetView : public QWidget {
    Q_OBJECT
public:
    WidgetView(WidgetItem item, Frame frame, QWidget* parent = nullptr);

    const WidgetItem& item() const { return item_; }
    const Frame& frame() const { return frame_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WidgetItem item_;
    Frame frame_;
    // Read once: painting runs often.
    std::optional<QImage> overlay_;
};

}  // namespace ZarnUI
