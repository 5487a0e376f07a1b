#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace Zarn {

// The top of the sign-in sheet: the title and the close button, the subtitle
// below. Both texts come localized and are shown as plain text.
class LoginHeaderView : public QWidget {
    Q_OBJECT
public:
    LoginHeaderView(const QString& title, const QString& subtitle, std::function<void()> dismiss,
                    QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QAbstractButton* close_;
};

}  // namespace Zarn
