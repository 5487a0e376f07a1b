#pragma once

#include <QImage>
#include <QWidget>

namespace Zarn {

// One picture scaled to fit the widget less a margin on every edge, its
// aspect kept, centred; nothing where there is no picture.
class FittedImageView : public QWidget {
    Q_OBJECT
public:
    explicit FittedImageView(int margin, QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return image_; }
    // Where the picture is drawn, in widget coordinates.
    QRect imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int margin_;
    QImage image_;
};

}  // namespace Zarn
