#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace Zarn {

// Why a list screen shows the error placeholder. One case: every value is
// shown alike.
enum class ErrorViewState { defaultAPIError };

// The placeholder a list screen shows in place of its content when loading
// failed: a symbol, "Something went wrong", an explanation and "Try again",
// which calls the retry action once per press. White on whatever the host
// draws behind it; the host sizes, places and removes it.
class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(ErrorViewState state, std::function<void()> action, QWidget* parent = nullptr);

    ErrorViewState state() const { return state_; }
    QPushButton* retryButton() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

private:
    const ErrorViewState state_;
    const std::function<void()> action_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* button_;
};

}  // namespace Zarn
