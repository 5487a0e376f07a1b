#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace Zarn {

// An indeterminate spinner in one colour; it turns only while shown.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QColor tint, QWidget* parent = nullptr);

    QColor tint() const { return tint_; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QColor tint_;
    QBasicTimer timer_;
    int angle_ = 0;
};

}  // namespace Zarn
