#pragma once

#include <QPushButton>

class QLabel;

namespace Zarn {

class CircularProgressIndicator;

// A form's full-width action button: its title centred in semibold, or a
// spinner in its place while the form's operation runs.
class FormActionButton : public QPushButton {
    Q_OBJECT
public:
    FormActionButton(const QString& title, QWidget* parent = nullptr);

    void setWorking(bool working);
    QLabel* titleLabel() const { return title_; }
    CircularProgressIndicator* progress() const { return progress_; }

private:
    QLabel* title_;
    CircularProgressIndicator* progress_;
};

}  // namespace Zarn
