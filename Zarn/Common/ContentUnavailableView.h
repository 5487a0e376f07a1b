#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace Zarn {

// Tells that a screen's content cannot be shown: a symbol, a title, a
// description (outside text, shown as it is) and one button. White on
// whatever the host draws behind it.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(const QString& symbolName, const QString& title, const QString& buttonTitle,
                           std::function<void()> action, QWidget* parent = nullptr);

    void setDescription(const QString& description);

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QPushButton* button() const { return button_; }

private:
    QLabel* title_;
    QLabel* description_;
    QPushButton* button_;
};

}  // namespace Zarn
