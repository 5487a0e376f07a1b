#pragma once

#include <QWidget>

namespace Zarn {

// The program's text logo, drawn rather than loaded: the word "Zarn" in a
// heavy face with a warm gradient and a small horizon mark, fitted into the
// widget with its proportions kept. 91 by 24 unless the caller resizes it.
class ZarnTextLogo : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{91, 24};

    explicit ZarnTextLogo(QWidget* parent = nullptr);

    QSize sizeHint() const override { return kSize; }

    // The logo drawn into `size` logical pixels at a device pixel ratio.
    static QImage render(QSize size, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Zarn
