#pragma once

#include <QWidget>

class QLabel;

namespace Zarn {

// The label of a settings row: the icon centred in a 22-by-22 frame (left out
// when there is none), the title stretched over the free width, then the
// detail when there is one. At least 22 high. Clicks pass through it to the
// row that holds it.
class SettingsRowContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSide = 22;
    static constexpr int kSpacing = 12;

    // Takes the views (icon and detail may be null) as its children.
    SettingsRowContent(QWidget* icon, QWidget* title, QWidget* detail, QWidget* parent = nullptr);

    QWidget* iconFrame() const { return iconFrame_; }
    QWidget* title() const { return title_; }
    QWidget* detail() const { return detail_; }

private:
    QWidget* iconFrame_ = nullptr;
    QWidget* title_;
    QWidget* detail_;
};

// A plain-text label: what rows show of outside text.
QLabel* plainTextLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace Zarn
