#pragma once

#include "FormActionButton.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QWidget>

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

class CircularProgressIndicator;
class EditNameModel;

// The nickname editor: the field, "Save" (a spinner in its place while the
// save runs) and, after a failure, its text in red. A success calls
// `onSuccess`, then the context's dismiss.
class EditNameView : public QWidget {
    Q_OBJECT
public:
    EditNameView(ScreenContext context, ZarnKit::AuthManager& auth, std::optional<QString> currentName,
                 std::function<void()> onSuccess, QWidget* parent = nullptr);

    EditNameModel& model() const { return *model_; }
    QLineEdit* field() const { return field_; }
    FormActionButton* saveButton() const { return saveButton_; }
    QLabel* saveTitle() const;
    CircularProgressIndicator* progress() const;
    QGroupBox* errorSection() const { return errorSection_; }
    QLabel* errorLabel() const { return errorLabel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    ScreenContext context_;
    EditNameModel* model_;
    QLineEdit* field_;
    FormActionButton* saveButton_;
    QGroupBox* errorSection_;
    QLabel* errorLabel_;
    bool appeared_ = false;
};

}  // namespace Zarn
