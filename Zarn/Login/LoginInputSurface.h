#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

class QLineEdit;

namespace Zarn {

// The rounded field background of the sign-in inputs (radius 16, the
// unemphasized selected-content colour). A click anywhere on it gives the
// keyboard focus to its field.
class LoginInputSurface : public QFrame {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 16;

    explicit LoginInputSurface(QWidget* parent = nullptr);

    void setFocusTarget(QWidget* target) { focusTarget_ = target; }
    QColor surfaceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> focusTarget_;
};

// A frameless line edit for a surface: transparent background, white text in
// the system font at `size`, the prompt in grey.
QLineEdit* makeSurfaceLineEdit(const QString& prompt, qreal size, QWidget* parent);

}  // namespace Zarn
