#pragma once

#include <QObject>

class QWidget;

namespace Zarn {

// The button look of a settings form. Enabled, every push and tool button in
// the form, those added later included, is drawn without a bezel; disabled,
// the buttons keep the platform's default look. Rows of the row kit have no
// bezel either way, and switches are not buttons here.
class ZarnBorderlessFormButtons : public QObject {
    Q_OBJECT
public:
    // Installs the look on `form` (which owns it); returns it for inspection.
    static ZarnBorderlessFormButtons* apply(QWidget* form, bool enabled);

    bool enabled() const { return enabled_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZarnBorderlessFormButtons(QWidget* form, bool enabled);
    void adopt(QWidget* widget);

    bool enabled_;
};

}  // namespace Zarn
