#pragma once

#include <QDialog>

#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Zarn {

// One window of an update session: a top-level window of its own in the
// settings window's dark look, a heading, what the window says, and its
// buttons. It answers at most once: the first answer, by a button or by
// closing the window (its dismissing answer), hides it and disarms every
// other; retire() takes it away without answering.
class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    // Hides the window without answering and deletes it later.
    void retire();
    // Whether it answered or was retired: it answers nothing more.
    bool hasAnswered() const { return answered_; }

signals:
    // The window goes away, from where it stood.
    void retired(const QRect& geometry);

protected:
    explicit UpdateWindow(const QString& objectName, QWidget* parent = nullptr);

    // The heading, in the heading's font; plain text.
    QLabel* setHeading(const QString& text);
    // A wrapped line of plain text beneath it.
    QLabel* addMessage(const QString& text);
    // The same for a reason from outside (the session's, a server's); none
    // when it is empty.
    void addReason(const QString& reason);
    // A wrapped plain-text label in the secondary text colour, for content.
    QLabel* makeSecondaryLabel(const QString& text, const QString& objectName);
    // Content between the texts and the buttons.
    void addContent(QWidget* widget);

    enum class ButtonPlace { leading, trailing };
    // A button that answers `answer` (once, for the whole window).
    QPushButton* addButton(const QString& text, const QString& objectName, std::function<void()> answer,
                           ButtonPlace place = ButtonPlace::trailing);
    // What closing the window, by its title bar or Escape, answers; without
    // one, closing only hides it.
    void setDismissAnswer(std::function<void()> answer) { dismissAnswer_ = std::move(answer); }

    // Answers once: the window hides and is deleted later, then `answer`
    // runs (it may show the session's next window).
    void answer(const std::function<void()>& answer);

    void reject() override;

private:
    QVBoxLayout* texts_;
    QVBoxLayout* content_;
    QHBoxLayout* leadingButtons_;
    QHBoxLayout* trailingButtons_;
    QLabel* heading_;
    std::function<void()> dismissAnswer_;
    bool answered_ = false;
};

}  // namespace Zarn
