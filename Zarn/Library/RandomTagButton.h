#pragma once

#include <QAbstractButton>

#include <functional>

class QLabel;

namespace Zarn {

// "Random" with the shortcuts image, for a page's toolbar: a plain button
// whose action the placing view supplies; without one a press does nothing.
// It draws no background of its own.
class RandomTagButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kImageSide = 16;
    static constexpr int kSpacing = 4;
    static constexpr int kVerticalPadding = 2;
    static constexpr int kHorizontalPadding = 10;

    explicit RandomTagButton(std::function<void()> onTap = {}, QWidget* parent = nullptr);

    QLabel* imageLabel() const { return image_; }
    QLabel* textLabel() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void renderImage();

    std::function<void()> onTap_;
    QLabel* image_;
    QLabel* text_;
};

}  // namespace Zarn
