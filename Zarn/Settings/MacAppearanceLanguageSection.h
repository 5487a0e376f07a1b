#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QMessageBox;
class QPushButton;

namespace Zarn {

class MacAppearanceLanguageSectionModel;

// The interface-language section of the Appearance pane: the language picker
// ("Follow System" or a shipped language), the "Restart Now" row while the
// choice differs from this launch's, the footer, and the restart question and
// failure alert. Shows and drives `model`, which the owner keeps.
class MacAppearanceLanguageSection : public QWidget {
    Q_OBJECT
public:
    explicit MacAppearanceLanguageSection(MacAppearanceLanguageSectionModel& model, QWidget* parent = nullptr);

    // Its object name (and accessible name) is "appearance.language".
    QComboBox* languagePicker() const { return picker_; }
    QPushButton* restartButton() const { return restartButton_; }
    // The open question or alert; null while none is shown.
    QMessageBox* restartPrompt() const { return prompt_; }
    QMessageBox* restartFailureAlert() const { return failureAlert_; }

private:
    void fillPicker();
    void showSelection();
    void showRestarting();
    void showPrompt(bool shown);
    void showFailure(bool shown);

    MacAppearanceLanguageSectionModel& model_;
    QComboBox* picker_;
    QPushButton* restartButton_;
    QPointer<QMessageBox> prompt_;
    QPointer<QMessageBox> failureAlert_;
};

}  // namespace Zarn
