/*
 * Keeps the sheet's widgets in step with its model and passes the user's input back to it. The
 * constructor builds the main screen, connects the model's change signals and then draws the state
 * once by hand. The code and contact-completion pages are built when the model reaches them and
 * dropped when it moves on, and the height is measured again after each change of page. Clicks and
 * focus changes go to the model first, and the widgets follow its signals. The factory at the end
 * puts model and view into one dialog that owns both.
 */
#include "LoginModalView.h"

#include "LastLoginHintView.h"
#include "LoginAlert.h"
#include "LoginEmailInputView.h"
#include "LoginHeaderView.h"
#include "LoginOptionsButtonsView.h"
#include "LoginPhoneInputView.h"
#include "LoginVerificationButton.h"
#include "RequiredContactModel.h"
#include "RequiredContactSession.h"
#include "RequiredContactView.h"
#include "VerificationCodeModel.h"
#include "VerificationCodeView.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Zarn {

namespace {
using Screen = LoginModalModel::Screen;
}  // namespace

LoginModalView::LoginModalView(LoginModalModel& model, std::shared_ptr<Platform::LinkOpener> linkOpener,
                               QWidget* parent)
    : QWidget(parent), model_(model), linkOpener_(std::move(linkOpener))
{
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    screens_ = new QStackedWidget(this);
    layout->addWidget(screens_);
    main_ = makeMainScreen();
    screens_->addWidget(main_);

    // The main screen has to exist by now: the slots use its inputs and buttons without checking
    // for null.
    connect(&model_, &LoginModalModel::screenChanged, this, &LoginModalView::showScreen);
    connect(&model_, &LoginModalModel::preferredProviderChanged, this, &LoginModalView::showProvider);
    connect(&model_, &LoginModalModel::isProceedingFirstStepChanged, this, &LoginModalView::showRunning);
    connect(&model_, &LoginModalModel::isProceedingSecondStepChanged, this, &LoginModalView::showRunning);
    connect(&model_, &LoginModalModel::isInputFocusedChanged, this, &LoginModalView::showInputFocus);
    // The text is read from the model when the flag changes, so the message must be in place
    // before the flag goes up.
    connect(&model_, &LoginModalModel::showErrorAlertChanged, this, [this](bool shown) {
        followAlert(errorAlert_, shown, errorAlertTitle(), model_.errorMessage().value_or(QString()),
                    &LoginModalModel::setShowErrorAlert);
    });
    connect(&model_, &LoginModalModel::showCountryAlertChanged, this, [this](bool shown) {
        followAlert(countryAlert_, shown, countryCodeAlertTitle(), countryCodeAlertMessage(),
                    &LoginModalModel::setShowCountryAlert);
    });
    // The signals report only changes, so the first state is drawn here. The screen comes last, so
    // that its first measured height counts the provider buttons.
    showProvider();
    showRunning();
    showScreen();
}

QWidget* LoginModalView::makeMainScreen()
{
    auto* screen = new QWidget(screens_);
    // A click beside the fields takes the focus away from them.
    screen->installEventFilter(this);
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    header_ = new LoginHeaderView(model_.options().title, model_.options().subtitle, [this] { model_.dismiss(); }, screen);
    column->addWidget(header_);

    inputs_ = new QStackedWidget(screen);
    emailInput_ = new LoginEmailInputView(model_.emailInput(), inputs_);
    phoneInput_ = new LoginPhoneInputView(model_.phoneInput(), inputs_);
    inputs_->addWidget(emailInput_);
    inputs_->addWidget(phoneInput_);
    // Both fields are watched, although only one is visible at a time; eventFilter tells them from
    // the screen by their type.
    for (QLineEdit* field : {emailInput_->emailField(), phoneInput_->phoneNumberField()}) field->installEventFilter(this);
    column->addWidget(inputs_);

    send_ = new LoginVerificationButton(screen);
    // The provider is read at the click, so the button follows a method chosen after it was made.
    connect(send_, &QAbstractButton::clicked, this, [this] { model_.proceedFirstStep(model_.preferredProvider()); });
    column->addWidget(send_);

    options_ = new LoginOptionsButtonsView(screen);
    connect(options_, &LoginOptionsButtonsView::providerChosen, &model_, &LoginModalModel::chooseProvider);
    column->addWidget(options_);

    hint_ = new LastLoginHintView(model_.lastLoginSummaryText(), screen);
    column->addWidget(hint_);
    return screen;
}

QWidget* LoginModalView::currentScreen() const { return screens_->currentWidget(); }

// Brings the page stack in line with the model: pages that no longer apply go, the wanted one is
// built if needed, then the size is set. A repeated signal for the same screen keeps the existing
// page and what was typed in it.
void LoginModalView::showScreen()
{
    const Screen screen = model_.screen();
    // A screen that goes is deleted later: its own operation may be what
    // runs now.
    if (codeView_ && screen != Screen::code) {
        // Removing the page takes it out of the stack at once, though it lives on until the event
        // loop deletes it. The pointer is cleared by hand because it would stay set until then,
        // and a quick return to the code screen would take the old page for a usable one.
        screens_->removeWidget(codeView_);
        codeView_->deleteLater();
        codeView_ = nullptr;
    }
    if (contactView_ && screen != Screen::contactCompletion) {
        screens_->removeWidget(contactView_);
        contactView_->deleteLater();
        contactView_ = nullptr;
    }
    switch (screen) {
    case Screen::main: screens_->setCurrentWidget(main_); break;
    case Screen::code:
        // The page needs the code model by reference; while there is none, the page shown before
        // stays.
        if (!codeView_ && model_.codeModel()) {
            codeView_ = new VerificationCodeView(*model_.codeModel(), screens_);
            screens_->addWidget(codeView_);
        }
        if (codeView_) screens_->setCurrentWidget(codeView_);
        break;
    case Screen::contactCompletion:
        if (!contactView_) {
            // The callbacks hold guarded pointers, so one that arrives after the sheet's model is
            // gone does nothing.
            RequiredContactModel::Callbacks callbacks{
                .onExit = [model = QPointer<LoginModalModel>(&model_)](
                              std::optional<QString> message) { if (model) model->exitContactCompletion(message); },
                .onComplete = [model = QPointer<LoginModalModel>(&model_)] {
                    if (model) model->completeContactCompletion();
                },
                .dismiss = [model = QPointer<LoginModalModel>(&model_)] {
                    if (model) model->dismiss();
                },
            };
            auto* contact = new RequiredContactModel(RequiredContactModel::Purpose::registration(),
                                                     requiredContactSession(model_.registrationSession()),
                                                     std::move(callbacks));
            contactView_ = new RequiredContactView(*contact, linkOpener_, screens_);
            // Goes with its view, after it.
            contact->setParent(contactView_);
            screens_->addWidget(contactView_);
        }
        screens_->setCurrentWidget(contactView_);
        break;
    }
    // A stacked widget asks for the largest size among its pages. An ignored vertical policy makes
    // a hidden page count as zero: with a main screen 500 high and a code screen 320 high, the
    // code screen gets 320, not 500.
    for (int index = 0; index < screens_->count(); ++index) {
        QWidget* page = screens_->widget(index);
        page->setSizePolicy(QSizePolicy::Preferred,
                            page == screens_->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    fitToScreen();
}

void LoginModalView::fitToScreen()
{
    // The sheet takes the height of the screen it shows, measured at its width
    // (word-wrapped texts), never below what the screen needs. Measured again
    // whenever the screen's layout changes, since styles and fonts come later.
    QWidget* current = screens_->currentWidget();
    if (!current) return;
    // The largest of the measures wins: a hint of 300, a minimum of 310 and a height for the width
    // of 340 give 340.
    int height = std::max(current->sizeHint().height(), current->minimumSizeHint().height());
    if (current->hasHeightForWidth()) height = std::max(height, current->heightForWidth(kWidth));
    // A fixed height is a minimum and maximum of the same value, so both are compared; if they
    // already match the measure, nothing is set and no further layout round starts from here.
    if (height != minimumHeight() || height != maximumHeight()) setFixedHeight(height);
}

bool LoginModalView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) fitToScreen();
    return handled;
}

void LoginModalView::showProvider()
{
    const bool phone = model_.preferredProvider() == LoginProvider::phone;
    // The cast gives both branches of the conditional a common pointer type.
    inputs_->setCurrentWidget(phone ? static_cast<QWidget*>(phoneInput_) : emailInput_);
    options_->setProviders(model_.preferredProvider(), model_.providers());
}

// Serves the signals of both steps and so reads the state from the model instead of taking their
// argument. During the second step alone the inputs are disabled, but the send button shows no
// loading.
void LoginModalView::showRunning()
{
    const bool running = model_.isStepRunning();
    inputs_->setEnabled(!running);
    options_->setEnabled(!running);
    send_->setLoading(model_.isProceedingFirstStep());
}

void LoginModalView::showInputFocus(bool focused)
{
    // The field is picked by the preferred provider, so the focus lands in the visible input.
    QLineEdit* field = model_.preferredProvider() == LoginProvider::phone ? phoneInput_->phoneNumberField()
                                                                         : emailInput_->emailField();
    // Setting the focus causes a FocusIn, which eventFilter reports back to the model as the value
    // it already holds.
    if (focused) field->setFocus(Qt::OtherFocusReason);
    else if (field->hasFocus()) field->clearFocus();
}

bool LoginModalView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == main_) model_.setInputFocused(false);
        else if (qobject_cast<QLineEdit*>(watched)) model_.setInputFocused(true);
    }
    // Focus that moves without a click, as with the Tab key, reaches the model here.
    if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(watched)) model_.setInputFocused(true);
    if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(watched)) model_.setInputFocused(false);
    return QWidget::eventFilter(watched, event);
}

// Ties one alert to one flag of the model: raising the flag opens the alert, lowering it closes
// the alert, and the alert's callback lowers the flag through the given setter.
void LoginModalView::followAlert(QPointer<QWidget>& alert, bool shown, const QString& title, const QString& message,
                                 void (LoginModalModel::*clear)(bool))
{
    if (!shown) {
        if (alert) alert->close();
        return;
    }
    // An alert that is still open keeps its text; a second raise does not open another one over
    // it.
    if (alert) return;
    alert = showLoginAlert(window(), title, message, [model = QPointer<LoginModalModel>(&model_), clear] {
        if (model) (model->*clear)(false);
    });
}

// Returns the dialog without showing it; that is left to the caller.
QDialog* makeLoginSheet(QWidget* window, LoginModalModel::Options options, LoginModalModel::SignInSteps steps,
                        std::shared_ptr<Platform::LinkOpener> linkOpener)
{
    auto* sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("loginSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the view is built, since the divider and heading colours are worked out from the
    // inherited palette at construction.
    sheet->setPalette(ZarnUI::darkPalette());
    sheet->setAutoFillBackground(true);
    // The title is read before the options are moved into the model.
    sheet->setWindowTitle(options.title);
    // Escape, the close button and a sign-in all close the dialog.
    auto* model = new LoginModalModel(std::move(options), std::move(steps),
                                      [sheet = QPointer<QDialog>(sheet)] {
                                          if (sheet) sheet->reject();
                                      },
                                      sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog keeps to the size of its content, so it follows the view's changing height and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new LoginModalView(*model, std::move(linkOpener), sheet));
    QObject::connect(sheet, &QDialog::finished, model, &LoginModalModel::disappeared);
    // Once the caller has shown the sheet, so that an alert opens over it.
    QTimer::singleShot(0, model, &LoginModalModel::appeared);
    return sheet;
}

}  // namespace Zarn

#include "moc_LoginModalView.cpp"
