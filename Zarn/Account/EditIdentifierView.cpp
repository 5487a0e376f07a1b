/*
 * Draws the contact editor as a stack of five pages, one per model stage, with a shared error box
 * below. Clicks and typed text go straight to the model's methods. The model's change signals come
 * back to one render pass that rewrites the controls from the model's state, so the widgets hold
 * no state of their own that matters. Focus, the resend countdown and the three dialogs have their
 * own handlers beside that pass. The model is told when the editor appears and disappears, because
 * it drops late results after disappearing.
 */
#include "EditIdentifierView.h"

#include "FailureText.h"
#include "FormActionButton.h"

#include "Zarn/Common/DialogLook.h"
#include "Zarn/Login/CountdownTimer.h"
#include "Zarn/Login/LoginAlert.h"
#include "Zarn/Login/LoginLabels.h"
#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Settings/SettingsRowContent.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContactValidators.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Zarn {

namespace {

using EditStage = EditIdentifierModel::Stage;
using Field = EditIdentifierModel::Field;

constexpr int kCheckmarkSide = 16;
constexpr int kCountryChevronSide = 10;

// A form section: a group box with its rows in a column.
QGroupBox* headedSection(const QString& header, QWidget* parent)
{
    auto* box = new QGroupBox(header, parent);
    // A layout constructed with the box as parent installs itself there, which is what lets the
    // helper below use the box's layout without a null check.
    new QVBoxLayout(box);
    return box;
}

// Works only on a box that already has a layout, as those made by headedSection do.
void addTo(QGroupBox* box, QWidget* widget) { box->layout()->addWidget(widget); }


QString maskedHeader(const std::optional<ZarnKit::AccountIdentifier>& identifier)
{
    // With no identifier chosen yet the header is empty, so the section simply has no title.
    if (!identifier) return {};
    //: Header showing where the OTP was sent
    return EditIdentifierView::tr("Code sent to ") + ZarnKit::AuthManager::maskedContact(identifier->text());
}

// Of a text for each kind of contact, the one of the editor's kind.
QString byKind(EditIdentifierType type, const QString& email, const QString& phone)
{
    // Anything other than phone takes the e-mail text.
    return type == EditIdentifierType::phone ? phone : email;
}

}  // namespace

// The model is created before the pages, since building them reads its type, options, current
// value and country and connects controls to it. Without a timer passed in, the system one drives
// the countdown.
EditIdentifierView::EditIdentifierView(ScreenContext context, ZarnKit::AuthManager& auth, ContactEditorRequest request,
                                       EditIdentifierModel::Clock clock, std::unique_ptr<CountdownTimer> ticks,
                                       QWidget* parent)
    : QWidget(parent), context_(std::move(context)), ticks_(ticks ? std::move(ticks) : CountdownTimer::system())
{
    // The model is a child of this widget and goes with it. It receives the request by move, so
    // from here on the request is read through the model and not through the parameter.
    model_ = new EditIdentifierModel(auth, std::move(request), context_.dismiss, std::move(clock), this);
    setWindowTitle(model_->title());
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(makeScreenTitle(this));

    // One page per stage, in the order of the stages.
    stages_ = new QStackedWidget(this);
    // The call order fixes each page's index in the stack, and render() turns the stage into that
    // index. A new stage needs its page made at the matching position.
    makePickerPage();
    makeIdentityCodePage();
    makeInputPage();
    makeNewCodePage();
    makeCompletionPage();
    outer->addWidget(stages_);

    errorSection_ = new QGroupBox(this);
    auto* errorLayout = new QVBoxLayout(errorSection_);
    errorLabel_ = makeFailureText(errorSection_);
    errorLabel_->setObjectName(QStringLiteral("contactEditor.error"));
    errorLayout->addWidget(errorLabel_);
    outer->addWidget(errorSection_);
    outer->addStretch(1);
    ZarnBorderlessFormButtons::apply(this, true);
    // Colours the text again and, for the first time, draws the checkmarks and the country
    // chevron, which tint() does not cover. It has to follow the page builders that create those
    // widgets.
    renderColours();

    // The passing of time sends no model signal, so each tick refreshes just the resend button and
    // leaves the rest of the screen alone.
    connect(ticks_.get(), &CountdownTimer::tick, this, &EditIdentifierView::showResend);
    // All of these signals lead to the same full pass, so a control cannot be left behind because
    // only one of several related values announced a change.
    for (auto changed : {&EditIdentifierModel::stageChanged, &EditIdentifierModel::isWorkingChanged,
                         &EditIdentifierModel::errorMessageChanged, &EditIdentifierModel::identityCodeChanged,
                         &EditIdentifierModel::inputChanged, &EditIdentifierModel::newCodeChanged,
                         &EditIdentifierModel::controlsChanged})
        connect(model_, changed, this, &EditIdentifierView::render);
    connect(model_, &EditIdentifierModel::focusedFieldChanged, this, &EditIdentifierView::showFocus);
    // A field disabled while the operation ran takes its focus once it ends.
    connect(model_, &EditIdentifierModel::isWorkingChanged, this, [this] {
        // Qt ignores a focus request on a disabled widget, and the input section is disabled
        // during an operation. This connection is made after the one to render(), so the field is
        // enabled again by the time focus is asked for.
        if (!model_->isWorking()) showFocus();
    });
    connect(model_, &EditIdentifierModel::conflictAlertChanged, this, &EditIdentifierView::showConflictAlert);
    connect(model_, &EditIdentifierModel::showCountryAlertChanged, this, &EditIdentifierView::showCountryAlert);
    connect(model_, &EditIdentifierModel::showRemoveConfirmChanged, this,
            &EditIdentifierView::showRemovalConfirmation);
    // Signals report changes only, so the starting state has to be drawn once by hand.
    render();
}

EditIdentifierView::~EditIdentifierView() = default;

// Shared by the button on the input page and the one in the confirmation dialog, so that both
// carry the same words.
QString EditIdentifierView::removeTitle() const
{
    return byKind(model_->type(),
                  //: Destructive button: remove primary email
                  tr("Remove Email"),
                  //: Destructive button: remove primary phone
                  tr("Remove Phone"));
}

// The colour goes through tint() and not directly onto the label, so the note follows later
// palette changes.
QLabel* EditIdentifierView::footnote(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ZarnUI::font(ZarnUI::TextStyle::footnote));
    tint(label, ZarnUI::SystemColor::secondary);
    return label;
}

// Colours the widget now and records the pair so that renderColours() can repeat it. Use this for
// system colours on text; a colour set directly would stay as it was after a switch between light
// and dark.
void EditIdentifierView::tint(QWidget* widget, ZarnUI::SystemColor color)
{
    tinted_.append({widget, color});
    setTextColor(widget, ZarnUI::color(color, palette()));
}

// Text colours and symbol pixmaps are computed from the palette at the moment of the call and do
// not update themselves, so everything is produced again here.
void EditIdentifierView::renderColours()
{
    for (const auto& [widget, color] : tinted_) setTextColor(widget, ZarnUI::color(color, palette()));
    const QPixmap checkmark = ZarnUI::SystemSymbol::pixmap(
        QStringLiteral("checkmark"), kCheckmarkSide, ZarnUI::color(ZarnUI::SystemColor::accent, palette()), devicePixelRatioF());
    for (QLabel* label : std::as_const(checkmarks_)) label->setPixmap(checkmark);
    // Only the phone editor creates this button; the e-mail editor leaves the pointer null.
    if (countryCode_) {
        countryCode_->setIcon(QIcon(ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.down"), kCountryChevronSide,
                                                                 ZarnUI::color(ZarnUI::SystemColor::secondary, palette()),
                                                                 devicePixelRatioF())));
    }
}

void EditIdentifierView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The base class has handled the event by now, so palette() already gives the new colours.
    if (event->type() == QEvent::PaletteChange) renderColours();
}

// Adds an empty page to the end of the stack and returns its column. Callers get the page itself
// back through the column's parentWidget(), which is how they parent their sections.
QVBoxLayout* EditIdentifierView::makePage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    stages_->addWidget(page);
    return column;
}

// Builds one code field for either code stage. The section comes back through the reference
// because render() later puts the masked destination in its title; the caller names the model
// setter that receives the text.
QLineEdit* EditIdentifierView::addCodeSection(QVBoxLayout* column, QGroupBox*& section,
                                              void (EditIdentifierModel::*edited)(const QString&))
{
    section = Zarn::headedSection(QString(), column->parentWidget());
    auto* field = new QLineEdit(section);
    //: OTP input
    field->setPlaceholderText(tr("Verification code"));
    // These are hints to on-screen keyboards and input methods. They do not restrict what can be
    // typed or pasted.
    field->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    addTo(section, field);
    // textEdited fires for the user's edits but not for setText(), so when render() writes the
    // model's value into the field it does not come back as another edit.
    connect(field, &QLineEdit::textEdited, model_, edited);
    column->addWidget(section);
    return field;
}

// Puts a single button in its own section and wires it to a model action. The section pointer is
// optional: pass it when the section must be shown or hidden later or needs a footnote, as the
// WeChat and retry sections do.
FormActionButton* EditIdentifierView::addActionSection(QVBoxLayout* column, const QString& title,
                                                       void (EditIdentifierModel::*action)(), QGroupBox** section)
{
    QGroupBox* box = Zarn::headedSection(QString(), column->parentWidget());
    auto* button = new FormActionButton(title, box);
    addTo(box, button);
    connect(button, &QPushButton::clicked, model_, action);
    column->addWidget(box);
    if (section) *section = box;
    return button;
}

// Builds all three variants of the first page at once: WeChat, the list of contacts, and the
// support notice. render() then shows exactly one of them.
void EditIdentifierView::makePickerPage()
{
    QVBoxLayout* column = makePage();
    QWidget* page = column->parentWidget();
    //: Verify existing WeChat account before adding its first contact
    weChatButton_ = addActionSection(column, tr("Continue with WeChat"), &EditIdentifierModel::continueWithWeChat,
                                     &weChatSection_);
    //: Explains first-contact completion for an existing WeChat account
    addTo(weChatSection_, footnote(tr("Verify your WeChat account, then add an email or phone."), weChatSection_));

    //: Header above identity picker for unlink/delete flows
    identityList_ = headedSection(tr("Verify your identity"), page);
    // Rows and checkmarks are appended in the order of the options, and render() matches them by
    // index. The options belong to the model's constant request, so the lists cannot drift apart
    // later.
    for (const ZarnKit::AccountIdentifier& option : model_->verificationOptions()) {
        auto* row = new QPushButton(identityList_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        QLabel* masked = plainTextLabel(ZarnKit::AuthManager::maskedContact(option.text()), row);
        // The label lies on top of the button and would otherwise take the click meant for the
        // row.
        masked->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(masked, 0, Qt::AlignVCenter);
        rowLayout->addStretch(1);
        auto* checkmark = new QLabel(row);
        checkmark->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(checkmark, 0, Qt::AlignVCenter);
        // The button has no text of its own, as the label draws it, so assistive technology needs
        // the name set here.
        row->setAccessibleName(masked->text());
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it. Without this minimum the row could be too low for its label; a label 18 high
        // gives a row of at least 30.
        row->setMinimumHeight(masked->sizeHint().height() + 12);
        // The option is captured by value because the loop's reference does not outlive the
        // iteration.
        connect(row, &QPushButton::clicked, model_, [this, option] { model_->setIdentitySelected(option); });
        addTo(identityList_, row);
        identityRows_.append(row);
        checkmarks_.append(checkmark);
    }
    //: Footer explaining identity verification
    addTo(identityList_, footnote(tr("We'll send a one-time code to confirm it's you."), identityList_));
    column->addWidget(identityList_);

    //: Send OTP button (identity step)
    sendIdentity_ = addActionSection(column, tr("Send Code"), &EditIdentifierModel::sendIdentityCode,
                                     &sendIdentitySection_);

    // Shown when there is no contact to send a code to and the WeChat mode does not apply, so the
    // user is not left with an empty list.
    supportSection_ = headedSection(QString(), page);
    //: Fallback when user has no existing email/phone to verify identity
    supportNotice_ = plainTextLabel(tr("Please contact support to add an email or phone."), supportSection_);
    supportNotice_->setWordWrap(true);
    tint(supportNotice_, ZarnUI::SystemColor::secondary);
    addTo(supportSection_, supportNotice_);
    column->addWidget(supportSection_);
    column->addStretch(1);
}

void EditIdentifierView::makeIdentityCodePage()
{
    QVBoxLayout* column = makePage();
    identityCodeField_ = addCodeSection(column, identityCodeSection_, &EditIdentifierModel::setIdentityCode);
    //: Confirm OTP and proceed
    continue_ = addActionSection(column, tr("Continue"), &EditIdentifierModel::confirmIdentityCode);
    column->addStretch(1);
}

// The current value and the removal policy come from the model's constant request. Their
// visibility is therefore settled once here, and render() changes only what depends on progress.
void EditIdentifierView::makeInputPage()
{
    QVBoxLayout* column = makePage();
    QWidget* page = column->parentWidget();
    const bool phone = model_->type() == EditIdentifierType::phone;

    currentSection_ = headedSection(byKind(model_->type(),
                                     //: Header above current email value
                                     tr("Current Email"),
                                     //: Header above current phone value
                                     tr("Current Phone")),
                              page);
    const QString current = model_->currentValue().value_or(QString());
    current_ = plainTextLabel(phone ? ZarnKit::formattedPhoneNumber(current) : current, currentSection_);
    current_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    tint(current_, ZarnUI::SystemColor::secondary);
    addTo(currentSection_, current_);
    currentSection_->setVisible(model_->currentValue().has_value());
    column->addWidget(currentSection_);

    newValueSection_ = headedSection(byKind(model_->type(),
                                      //: Header above new email input
                                      tr("New Email"),
                                      //: Header above new phone input
                                      tr("New Phone")),
                               page);
    inputField_ = new QLineEdit(newValueSection_);
    if (phone) {
        auto* row = new QWidget(newValueSection_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // The model's country is constant, so the button's text is set once. Clicking it asks the
        // model for a notice and does not open a list of countries.
        const Country& country = model_->selectedCountry();
        countryCode_ = new QPushButton(country.flag + QLatin1Char(' ') + country.dialCode, row);
        countryCode_->setLayoutDirection(Qt::RightToLeft);  // the chevron after the text
        connect(countryCode_, &QPushButton::clicked, model_, &EditIdentifierModel::showCountryCodeNotice);
        rowLayout->addWidget(countryCode_, 0, Qt::AlignVCenter);
        auto* divider = new QFrame(row);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedHeight(20);
        rowLayout->addWidget(divider, 0, Qt::AlignVCenter);
        //: Placeholder for phone input
        inputField_->setPlaceholderText(tr("Phone number"));
        inputField_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        inputField_->setParent(row);
        rowLayout->addWidget(inputField_, 1, Qt::AlignVCenter);
        addTo(newValueSection_, row);
    } else {
        //: Placeholder for email input
        inputField_->setPlaceholderText(tr("name@example.com"));
        inputField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
        addTo(newValueSection_, inputField_);
    }
    connect(inputField_, &QLineEdit::textEdited, model_, &EditIdentifierModel::setInput);
    column->addWidget(newValueSection_);

    //: Button to send verification code
    sendCode_ = addActionSection(column, tr("Send Code"), &EditIdentifierModel::sendCode);

    removalSection_ = headedSection(QString(), page);
    // The caption is a child label so that it can carry the tinted red, with the same mouse, name
    // and height settings as the identity rows.
    remove_ = new QPushButton(removalSection_);
    QLabel* removeLabel = plainTextLabel(removeTitle(), remove_);
    removeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    tint(removeLabel, ZarnUI::SystemColor::red);
    auto* removeLayout = new QHBoxLayout(remove_);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    removeLayout->addStretch(1);
    removeLayout->addWidget(removeLabel);
    removeLayout->addStretch(1);
    remove_->setAccessibleName(removeLabel->text());
    remove_->setMinimumHeight(removeLabel->sizeHint().height() + 12);
    connect(remove_, &QPushButton::clicked, model_, &EditIdentifierModel::requestRemoval);
    addTo(removalSection_, remove_);
    //: Account: last contact cannot be removed, but can be changed
    lastContact_ = footnote(tr("Keep at least one email or phone linked to your account."), removalSection_);
    addTo(removalSection_, lastContact_);
    // With a current value, the lastContact policy shows the section with the footnote explaining
    // why the contact must stay. With the unknown policy, or with no current value, the whole
    // section is hidden.
    const bool shown = model_->currentValue().has_value() && model_->removal() != IdentifierRemoval::unknown;
    removalSection_->setVisible(shown);
    remove_->setVisible(model_->offersRemoval());
    lastContact_->setVisible(model_->removal() == IdentifierRemoval::lastContact);
    column->addWidget(removalSection_);
    column->addStretch(1);
}

// Besides confirming, this page offers two ways out for a code that does not arrive: send it again
// to the same pending value, or go back and enter a different one.
void EditIdentifierView::makeNewCodePage()
{
    QVBoxLayout* column = makePage();
    newCodeField_ = addCodeSection(column, newCodeSection_, &EditIdentifierModel::setNewCode);
    //: Button to confirm OTP and apply change
    confirm_ = addActionSection(column, tr("Confirm"), &EditIdentifierModel::confirmNewCode);

    resendSection_ = headedSection(QString(), column->parentWidget());
    resend_ = new QPushButton(resendSection_);
    connect(resend_, &QPushButton::clicked, model_, &EditIdentifierModel::resend);
    addTo(resendSection_, resend_);
    change_ = new QPushButton(byKind(model_->type(),
                                     //: Account: change existing email title
                                     tr("Change Email"),
                                     //: Account: change existing phone title
                                     tr("Change Phone")),
                              resendSection_);
    connect(change_, &QPushButton::clicked, model_, &EditIdentifierModel::returnToInput);
    addTo(resendSection_, change_);
    column->addWidget(resendSection_);
    column->addStretch(1);
}

// The retry button runs the same model action as Confirm on the previous page. No code field is
// offered here, so the user has nothing to type again.
void EditIdentifierView::makeCompletionPage()
{
    QVBoxLayout* column = makePage();
    QGroupBox* retrySection = nullptr;
    tryAgain_ = addActionSection(column, tr("Try Again"), &EditIdentifierModel::confirmNewCode, &retrySection);
    //: Retry to confirm the contact update after an interrupted response
    addTo(retrySection, footnote(tr("Try again to finish updating your account."), retrySection));
    column->addStretch(1);
}

bool EditIdentifierView::showsCheckmark(int index) const
{
    // Tests isHidden() and not isVisible(), because a mark that is switched on still counts as not
    // visible while its page or the window is hidden. An index outside the list gives false.
    return index >= 0 && index < checkmarks_.size() && !checkmarks_[index]->isHidden();
}

// Writes the model's whole state into the widgets. It may run at any time and in any stage, so it
// also updates pages that are not on screen and must not depend on which signal caused it.
void EditIdentifierView::render()
{
    const EditIdentifierModel& model = *model_;
    const bool working = model.isWorking();
    // The stage's number is the page index: identityPicker is 0, input is 2 and completion is 4.
    stages_->setCurrentIndex(int(model.stage()));
    for (int index = 0; index < stages_->count(); ++index) {
        // A stacked widget normally asks for the height of its tallest page. Ignoring the vertical
        // size of the others leaves the height to the current page, so in the input stage only
        // page 2 counts and the error box sits right below it.
        stages_->widget(index)->setSizePolicy(QSizePolicy::Preferred, index == stages_->currentIndex()
                                                                          ? QSizePolicy::Preferred
                                                                          : QSizePolicy::Ignored);
    }

    // The three cases exclude one another: WeChat mode wins even if there are options, then a
    // non-empty list shows the picker, and an empty one shows the support notice.
    const bool weChat = model.isWeChatContactCompletion();
    const bool hasOptions = !model.verificationOptions().isEmpty();
    weChatSection_->setVisible(weChat);
    identityList_->setVisible(!weChat && hasOptions);
    sendIdentitySection_->setVisible(!weChat && hasOptions);
    supportSection_->setVisible(!weChat && !hasOptions);
    weChatButton_->setEnabled(!working);
    identityList_->setEnabled(!working);
    // An empty selection equals no option, so no row is marked until one is selected.
    for (int index = 0; index < checkmarks_.size(); ++index)
        checkmarks_[index]->setVisible(model.identitySelected() == model.verificationOptions().at(index));
    sendIdentity_->setEnabled(model.canSendIdentityCode());

    identityCodeSection_->setTitle(maskedHeader(model.identitySelected()));
    // setText() moves the cursor to the end. Writing only when the texts differ lets the user edit
    // in the middle of a code, since each keystroke leads back here through the model.
    if (identityCodeField_->text() != model.identityCode()) identityCodeField_->setText(model.identityCode());
    continue_->setEnabled(model.canConfirmIdentityCode());

    if (inputField_->text() != model.input()) inputField_->setText(model.input());
    newValueSection_->setEnabled(!working);
    sendCode_->setEnabled(model.canSendNewCode());
    remove_->setEnabled(!working);

    newCodeSection_->setTitle(maskedHeader(model.pendingNewIdentifier()));
    if (newCodeField_->text() != model.newCode()) newCodeField_->setText(model.newCode());
    confirm_->setEnabled(model.canConfirmNewCode());
    resendSection_->setEnabled(!working);
    tryAgain_->setEnabled(!working);
    // Every action button gets the working state, including those on other pages, so none keeps a
    // stale one when its page comes up.
    for (FormActionButton* button : {weChatButton_, sendIdentity_, continue_, sendCode_, confirm_, tryAgain_})
        button->setWorking(working);

    // The countdown is visible on this page only, so the timer is stopped in every other stage.
    if (model.stage() == EditStage::newCode) ticks_->start();
    else ticks_->stop();
    // Called directly as well, because a fresh wait must show at once and not at the next tick.
    showResend();

    errorLabel_->setText(model.errorMessage().value_or(QString()));
    errorSection_->setVisible(model.errorMessage().has_value());
}

void EditIdentifierView::showResend()
{
    // With 42 seconds left the button reads "Resend code (42s)" and is disabled; at 0 it reads
    // "Resend code" and can be pressed.
    const int seconds = model_->resendSecondsRemaining();
    //: The resend button while its wait runs; %1 is the seconds left.
    resend_->setText(seconds == 0 ? tr("Resend code") : tr("Resend code (%1s)").arg(seconds));
    // The button's section is also disabled while an operation runs. Qt requires both to be
    // enabled, so a finished wait alone does not allow a resend during an operation.
    resend_->setEnabled(seconds == 0);
}

void EditIdentifierView::showFocus()
{
    const std::optional<Field> field = model_->focusedField();
    if (!field) {
        // The model wants no field focused, so whichever child of this view holds the focus gives
        // it up.
        if (QWidget* focused = focusWidget()) focused->clearFocus();
        return;
    }
    QLineEdit* target = *field == Field::identityCode ? identityCodeField_
                        : *field == Field::input      ? inputField_
                                                      : newCodeField_;
    target->setFocus(Qt::OtherFocusReason);
}

QMessageBox* EditIdentifierView::conflictAlert() const { return conflictAlert_; }
QMessageBox* EditIdentifierView::countryAlert() const { return countryAlert_; }
QMessageBox* EditIdentifierView::removalConfirmation() const { return removalConfirmation_; }

void EditIdentifierView::showConflictAlert()
{
    // The signal fires for both directions of the flag. Turning it off needs nothing here, and a
    // box that is already open is not doubled.
    if (!model_->conflictAlert() || conflictAlert_) return;
    //: Title for identifier-already-in-use alert
    conflictAlert_ = showLoginAlert(this, tr("Already in use"),
                                    //: Message when identifier already used by another account
                                    tr("This contact is already linked to another account. Please contact support "
                                       "to merge accounts."),
                                    [model = QPointer<EditIdentifierModel>(model_)] {
                                        // The model notifies only on a real change, so the flag
                                        // must be cleared or the next conflict would open no
                                        // alert. The guarded pointer makes the callback do nothing
                                        // once the model is gone.
                                        if (model) model->setConflictAlert(false);
                                    });
}

void EditIdentifierView::showCountryAlert()
{
    if (!model_->showCountryAlert() || countryAlert_) return;
    countryAlert_ = showLoginAlert(this, countryCodeAlertTitle(), countryCodeAlertMessage(),
                                   [model = QPointer<EditIdentifierModel>(model_)] {
                                       // Clears the flag for the same reason as in the conflict
                                       // alert: otherwise a second press on the country button
                                       // would show nothing.
                                       if (model) model->setShowCountryAlert(false);
                                   });
}

// Asks before removing. The box is opened without blocking, so this method returns at once and the
// two handlers below carry the answer to the model.
void EditIdentifierView::showRemovalConfirmation()
{
    if (!model_->showRemoveConfirm() || removalConfirmation_) return;
    auto* box = new QMessageBox(this);
    matchParentLook(box);
    // Nobody waits for the result of open(), so the box deletes itself when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    const QString title = byKind(model_->type(),
                                 //: Confirmation title: remove email
                                 tr("Remove this email?"),
                                 //: Confirmation title: remove phone
                                 tr("Remove this phone?"));
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(Qt::convertFromPlainText(byKind(model_->type(),
                                                            //: Confirmation message when removing email
                                                            tr("You won't be able to use this email to sign in."),
                                                            //: Confirmation message when removing phone
                                                            tr("You won't be able to use this phone to sign in."))));
    QPushButton* remove = box->addButton(removeTitle(), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("contactEditor.confirmRemoval"));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    // Cancel is both the default and the Escape button, so pressing Return or Escape as soon as
    // the dialog opens keeps the contact.
    box->setDefaultButton(cancel);
    const QPointer<EditIdentifierModel> model(model_);
    connect(remove, &QPushButton::clicked, model_, [model] {
        if (model) model->removeIdentifier();
    });
    // finished is emitted however the box closes, so the flag is reset after either button or
    // Escape, and a later request can show the dialog again.
    connect(box, &QMessageBox::finished, model_, [model] {
        if (model) model->setShowRemoveConfirm(false);
    });
    removalConfirmation_ = box;
    box->open();
}

void EditIdentifierView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. The editor has not been opened anew then, so the model is not told.
    if (event->spontaneous()) return;
    model_->appear();
    // Repeats the model's choice now that the widgets are shown, since no focus signal comes if
    // the wanted field did not change.
    showFocus();
}

void EditIdentifierView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window must not count as leaving: disappear() makes the model ignore results
    // that arrive later, which would lose an operation still running.
    if (!event->spontaneous()) model_->disappear();
}

}  // namespace Zarn

#include "moc_EditIdentifierView.cpp"
