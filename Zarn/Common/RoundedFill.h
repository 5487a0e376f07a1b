#pragma once

#include <QColor>
#include <QWidget>

namespace Zarn {

// A rectangle of one colour with rounded corners, for placeholders.
class RoundedFill : public QWidget {
    Q_OBJECT
public:
    RoundedFill(QColor color, qreal cornerRadius, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    qreal cornerRadius_;
};

}  // namespace Zarn
