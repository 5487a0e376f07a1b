#pragma once

#include <QAbstractButton>

namespace Zarn {

// The on/off switch of a settings row: a checkable button drawn as a
// rounded track with a white knob, the accent colour when on and a grey
// that stands out from the window when off. A click or the space key flips
// it.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize{38, 22};

    explicit SettingsSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return kSize; }
    QSize minimumSizeHint() const override { return kSize; }

    // The track's colour in the current state.
    QColor trackColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Zarn
