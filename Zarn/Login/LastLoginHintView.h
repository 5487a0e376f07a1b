#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace Zarn {

// The line under the sign-in form that says how the user signed in last
// time (the sign-in manager's summary); hidden when nothing is recorded.
class LastLoginHintView : public QWidget {
    Q_OBJECT
public:
    explicit LastLoginHintView(const std::optional<QString>& summary, QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QLabel* icon_;
    QLabel* text_;
};

}  // namespace Zarn
