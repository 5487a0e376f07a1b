#include "MacAppearanceLanguageSection.h"

#include "MacAppearanceLanguageSectionModel.h"

#include "Zarn/Common/DialogLook.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace Zarn {

namespace {

QString footerText()
{
    //: Below the language picker, and the text of the restart question.
    return MacAppearanceLanguageSection::tr("Language changes take effect when you reopen Zarn.");
}

QString restartNowText()
{
    //: Button that restarts Zarn in the chosen language.
    return MacAppearanceLanguageSection::tr("Restart Now");
}

// An alert of the section: `title` in bold over `message`, as plain text.
QMessageBox* makeAlert(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent)
{
    auto* alert = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    matchParentLook(alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(message);
    return alert;
}

}  // namespace

MacAppearanceLanguageSection::MacAppearanceLanguageSection(MacAppearanceLanguageSectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);

    auto* label = new QWidget(group);
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    auto* globe = new QLabel(label);
    const QIcon globeIcon = QIcon::fromTheme(QStringLiteral("globe"),
                                             QIcon::fromTheme(QStringLiteral("preferences-desktop-locale")));
    if (!globeIcon.isNull()) globe->setPixmap(globeIcon.pixmap(16, 16));
    labelRow->addWidget(globe);
    //: Label of the interface-language picker.
    auto* labelText = new QLabel(tr("Language"), label);
    labelText->setTextFormat(Qt::PlainText);
    labelRow->addWidget(labelText);

    picker_ = new QComboBox(group);
    picker_->setObjectName(QStringLiteral("appearance.language"));
    picker_->setAccessibleName(QStringLiteral("appearance.language"));
    labelText->setBuddy(picker_);
    fillPicker();
    form->addRow(label, picker_);

    restartButton_ = new QPushButton(restartNowText(), group);
    form->addRow(restartButton_);
    outer->addWidget(group);

    auto* footer = new QLabel(footerText(), this);
    footer->setTextFormat(Qt::PlainText);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    outer->addWidget(footer);

    // `activated`: a pick equal to the current choice still reaches the model.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        model_.select(picker_->itemData(index).toString());
        // A code the preference refused leaves the picker where it was.
        showSelection();
    });
    connect(restartButton_, &QPushButton::clicked, &model_, &MacAppearanceLanguageSectionModel::restart);
    connect(&model_, &MacAppearanceLanguageSectionModel::selectionChanged, this, &MacAppearanceLanguageSection::showSelection);
    connect(&model_, &MacAppearanceLanguageSectionModel::requiresRestartChanged, this,
            &MacAppearanceLanguageSection::showSelection);
    connect(&model_, &MacAppearanceLanguageSectionModel::isRestartingChanged, this,
            &MacAppearanceLanguageSection::showRestarting);
    connect(&model_, &MacAppearanceLanguageSectionModel::showRestartPromptChanged, this,
            &MacAppearanceLanguageSection::showPrompt);
    connect(&model_, &MacAppearanceLanguageSectionModel::showRestartFailureChanged, this,
            &MacAppearanceLanguageSection::showFailure);
    showSelection();
    showRestarting();
    showPrompt(model_.showRestartPrompt());
    showFailure(model_.showRestartFailure());
}

void MacAppearanceLanguageSection::fillPicker()
{
    const auto options = model_.options();
    for (qsizetype i = 0; i < options.size(); ++i) {
        picker_->addItem(options[i].label, options[i].code);
        if (i == 0 && options.size() > 1) picker_->insertSeparator(picker_->count());
    }
}

void MacAppearanceLanguageSection::showSelection()
{
    const int index = picker_->findData(model_.selection());
    picker_->setCurrentIndex(index);
    restartButton_->setVisible(model_.requiresRestart());
}

void MacAppearanceLanguageSection::showRestarting()
{
    picker_->setEnabled(!model_.isRestarting());
    restartButton_->setEnabled(!model_.isRestarting());
}

void MacAppearanceLanguageSection::showPrompt(bool shown)
{
    if (!shown) {
        if (prompt_) std::exchange(prompt_, nullptr)->close();
        return;
    }
    if (prompt_) return;
    //: Title of the question after a language change.
    prompt_ = makeAlert(QMessageBox::Question, tr("Restart Zarn?"), footerText(), this);
    QPushButton* restart = prompt_->addButton(restartNowText(), QMessageBox::AcceptRole);
    //: Closes the restart question; the language changes at the next start.
    QPushButton* later = prompt_->addButton(tr("Later"), QMessageBox::RejectRole);
    prompt_->setDefaultButton(restart);
    prompt_->setEscapeButton(later);
    connect(restart, &QPushButton::clicked, &model_, &MacAppearanceLanguageSectionModel::restart);
    // However the question closes, it is no longer shown.
    connect(prompt_, &QDialog::finished, this, [this] {
        prompt_ = nullptr;
        model_.dismissRestartPrompt();
    });
    prompt_->open();
}

void MacAppearanceLanguageSection::showFailure(bool shown)
{
    if (!shown) {
        if (failureAlert_) std::exchange(failureAlert_, nullptr)->close();
        return;
    }
    if (failureAlert_) return;
    //: Title of the alert when Zarn could not start itself again.
    failureAlert_ = makeAlert(QMessageBox::Warning, tr("Unable to Restart Zarn"),
                              //: Text of the alert when Zarn could not start itself again.
                              tr("Please quit and reopen Zarn to apply the language change."), this);
    //: Closes the alert that Zarn could not start itself again.
    failureAlert_->setDefaultButton(failureAlert_->addButton(tr("OK"), QMessageBox::AcceptRole));
    connect(failureAlert_, &QDialog::finished, this, [this] {
        failureAlert_ = nullptr;
        model_.dismissRestartFailure();
    });
    failureAlert_->open();
}

}  // namespace Zarn

#include "moc_MacAppearanceLanguageSection.cpp"
