/*
 * Shows the account pane as a form on a local navigation stack and runs the deletion dialogs over
 * it. The form is built once; after that each change of the model fills the same widgets again
 * through render(). Show and hide events tell the model when to load the profile and when to
 * cancel. Rows push editors that end through the stack's own dismiss function. The deletion flow
 * decides which dialog is open: its stage changes open and close message boxes, and the button
 * clicked in a box moves the flow on.
 */
#include "AccountView.h"

#include "Zarn/Common/ServerText.h"

#include "AccountPaneModel.h"
#include "AccountState.h"
#include "ContactEditorRequest.h"
#include "EditNameView.h"
#include "FailureText.h"

#include "Zarn/Common/DialogLook.h"
#include "Zarn/Navigation/LocalNavigationStack.h"
#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/SettingsRowContent.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include "ZarnKit/Auth/AuthManager.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"

#include "Platform/BuildSettings.h"
#include "Platform/MailProgram.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {

using ZarnKit::AccountContactKind;

constexpr int kSignOutIconSide = 16;
constexpr int kToolbarIconSide = 20;
constexpr int kDialogMessageWidth = 380;

// The model is returned without a parent; the view's constructor adopts it. The user id is passed
// as a function, so the mail names whoever is signed in when it is prepared, not when the pane was
// opened.
AccountPaneModel* defaultModel(const ScreenContext& context)
{
    ZarnKit::AuthManager& auth = ZarnKit::AuthManager::shared();
    AccountDeletionFlow::Dependencies deletion{
        .supportAddress = Platform::BuildSettings::feedbackEmail(),
        .linkOpener = context.linkOpener,
        .hasMailProgram = [] { return Platform::hasDefaultMailProgram(); },
        .userId = [&auth] { return auth.userId(); },
    };
    return new AccountPaneModel({.auth = &auth, .dismiss = context.dismiss, .deletion = std::move(deletion)});
}

// A row's title in red; inside a button a label draws with the button's text role.
QLabel* redTitle(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    QPalette palette = label->palette();
    const QColor red = ZarnUI::color(ZarnUI::SystemColor::red, parent->palette());
    palette.setColor(QPalette::WindowText, red);
    palette.setColor(QPalette::ButtonText, red);
    label->setPalette(palette);
    return label;
}

}  // namespace

// The context is copied, not moved: the second argument reads it too, and the order in which
// arguments are evaluated is not fixed.
AccountView::AccountView(ScreenContext context, QWidget* parent)
    : AccountView(context, defaultModel(context), parent)
{
}

AccountView::AccountView(ScreenContext context, AccountPaneModel* model, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), model_(model)
{
    // Takes ownership of the model, also of one handed in by a caller.
    model_->setParent(this);
    //: Title of the account pane.
    setWindowTitle(tr("Account"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new LocalNavigationStack(buildForm(), this);
    outer->addWidget(stack_);

    // Needs the options button and the sign-out icon, so it can run only after buildForm() has
    // created them.
    renderSymbols();
    connect(model_, &AccountPaneModel::changed, this, &AccountView::render);
    connect(&model_->deletion(), &AccountDeletionFlow::stageChanged, this, &AccountView::followDeletionFlow);
    // The model signals changes only, so the first values have to be fetched here.
    render();
}

// Creates the rows with empty details and keeps pointers to the parts that change later; render()
// fills in the texts and renderSymbols() the icons. The model must already be set, since the
// buttons and rows call it when clicked.
QWidget* AccountView::buildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("account.form"));
    auto* layout = new QVBoxLayout(form);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    auto* options = new QToolButton(form);
    options->setObjectName(QStringLiteral("account.options"));
    options->setAutoRaise(true);
    options->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    //: Accessible name of the account pane's options button.
    options->setAccessibleName(tr("Account Options"));
    options->setToolTip(options->accessibleName());
    connect(options, &QToolButton::clicked, this, [this] { model_->deletion().openMenu(); });
    optionsButton_ = options;
    toolbar->addWidget(options);
    layout->addLayout(toolbar);

    auto* nicknameSection = new QGroupBox(form);
    auto* nicknameRows = new QVBoxLayout(nicknameSection);
    nicknameDetail_ = new SettingsRowDetail(QString(), true, nicknameSection);
    //: Profile row: nickname
    nicknameRow_ = new SettingsRow(nullptr, plainTextLabel(tr("Nickname")), nicknameDetail_,
                                   [this] { openNicknameEditor(); }, nicknameSection);
    nicknameRow_->setObjectName(QStringLiteral("account.nickname"));
    nicknameRows->addWidget(nicknameRow_);
    layout->addWidget(nicknameSection);

    // The contact rows share one group box so that render() can disable them together while no
    // profile is loaded.
    contactSection_ = new QGroupBox(form);
    contactSection_->setObjectName(QStringLiteral("account.contacts"));
    auto* contactRows = new QVBoxLayout(contactSection_);
    emailDetail_ = new SettingsRowDetail(QString(), true, contactSection_);
    //: Identity row: email label
    emailRow_ = new SettingsRow(nullptr, plainTextLabel(tr("Email")), emailDetail_, [this] { openContactEditor(true); },
                                contactSection_);
    emailRow_->setObjectName(QStringLiteral("account.email"));
    contactRows->addWidget(emailRow_);
    phoneDetail_ = new SettingsRowDetail(QString(), true, contactSection_);
    //: Identity row: phone label
    phoneRow_ = new SettingsRow(nullptr, plainTextLabel(tr("Phone")), phoneDetail_, [this] { openContactEditor(false); },
                                contactSection_);
    phoneRow_->setObjectName(QStringLiteral("account.phone"));
    contactRows->addWidget(phoneRow_);
    contactFooter_ = makeFailureText(contactSection_);
    contactFooter_->setObjectName(QStringLiteral("account.contactsFooter"));
    contactRows->addWidget(contactFooter_);
    layout->addWidget(contactSection_);

    // Kept apart from the contact section: after a failed load that section is disabled, and a
    // button inside it would be disabled with it, leaving no way to try again.
    retrySection_ = new QGroupBox(form);
    auto* retryRows = new QVBoxLayout(retrySection_);
    //: Button of the account pane that loads the profile again after a failure.
    retryButton_ = new QPushButton(tr("Try Again"), retrySection_);
    retryButton_->setObjectName(QStringLiteral("account.retry"));
    connect(retryButton_, &QPushButton::clicked, this, [this] { model_->reloadProfile(); });
    retryRows->addWidget(retryButton_);
    layout->addWidget(retrySection_);

    auto* signOutSection = new QGroupBox(form);
    auto* signOutRows = new QVBoxLayout(signOutSection);
    signOutIcon_ = new QLabel(signOutSection);
    //: Row of the account pane that signs the user out.
    signOutRow_ = new SettingsRow(signOutIcon_, redTitle(tr("Sign Out"), signOutSection), nullptr,
                                  [this] { model_->signOut(); }, signOutSection);
    signOutRow_->setObjectName(QStringLiteral("account.signOut"));
    signOutRows->addWidget(signOutRow_);
    layout->addWidget(signOutSection);
    layout->addStretch(1);
    ZarnBorderlessFormButtons::apply(form, true);
    return form;
}

// Writes the whole visible state from the model each time, so it can be called at any moment and
// does not depend on which value changed.
void AccountView::render()
{
    nicknameDetail_->setText(shownServerLabel(model_->displayedNickname().value_or(QString())));
    emailDetail_->setText(shownServerLabel(model_->maskedContact(AccountContactKind::email)));
    phoneDetail_->setText(shownServerLabel(model_->maskedContact(AccountContactKind::phone)));
    contactSection_->setEnabled(model_->isContactSectionEnabled());
    // One text decides both the footer and the retry button. After "Try Again" the state is
    // `loading`, the text is empty, and both disappear until the load ends; another failure brings
    // them back.
    const QString error = model_->errorMessage();
    contactFooter_->setText(error);
    contactFooter_->setVisible(!error.isEmpty());
    retrySection_->setVisible(!error.isEmpty());
}

// Colour and pixel density are baked into the pixmaps, so they do not follow a change of palette
// or screen by themselves and must be drawn again.
void AccountView::renderSymbols()
{
    optionsButton_->setIcon(QIcon(ZarnUI::SystemSymbol::pixmap(QStringLiteral("ellipsis"), kToolbarIconSide,
                                                               ZarnUI::color(ZarnUI::SystemColor::primary, palette()),
                                                               devicePixelRatioF())));
    signOutIcon_->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("rectangle.portrait.and.arrow.forward"),
                                                         kSignOutIconSide,
                                                         ZarnUI::color(ZarnUI::SystemColor::red, palette()),
                                                         devicePixelRatioF()));
}

void AccountView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Follows the window's palette (a subtree forced dark) and its scale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ScreenChangeInternal) renderSymbols();
}

// The model ignores a repeated call with the same value, so a second show event does not restart a
// running load.
void AccountView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->setShown(true);
}

void AccountView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->setShown(false);
}

// The name is taken when the row is clicked; a profile that arrives while the editor is open does
// not change what it started with.
void AccountView::openNicknameEditor()
{
    const std::optional<QString> currentName = model_->displayedNickname();
    const QPointer<AccountPaneModel> model(model_);
    stack_->push([this, currentName, model](std::function<void()> dismiss, QWidget* parent) -> QWidget* {
        ScreenContext context = context_;
        // In this copy of the context, dismiss is the stack's function for the pushed editor. With
        // the pane's own function left in place, closing the editor would remove the whole pane.
        context.dismiss = std::move(dismiss);
        return new EditNameView(context, ZarnKit::AuthManager::shared(), currentName,
                                [model] {
                                    if (model) model->reloadProfile();
                                },
                                parent);
    });
}

void AccountView::openContactEditor(bool email)
{
    // Fixed before the push, with the full address or number and not the masked text of the row.
    // The contact rows are enabled only while a profile is loaded, so a click finds real values
    // for removal and verification.
    const ContactEditorRequest request =
        model_->contactEditorRequest(email ? EditIdentifierType::email : EditIdentifierType::phone);
    stack_->push([this, request](std::function<void()> dismiss, QWidget* parent) {
        ScreenContext context = context_;
        context.dismiss = std::move(dismiss);
        return makeContactEditor(request, context, parent);
    });
}

// Builds a dialog without opening it. The caller still adds the closing button, with the reject
// role: as the single button of that role it also answers the Escape key and the window's close
// button. `dialogDelete_` describes one dialog at a time, so a former dialog must be closed before
// this is called.
QMessageBox* AccountView::makeDialog(const QString& title, const QString& text, bool offersDeletion, bool showsTitle)
{
    auto* box = new QMessageBox(this);
    // The box frees itself when it closes; no one else deletes it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    matchParentLook(box);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (showsTitle) {
        // The heading in bold inside the dialog, the message beneath it.
        box->setText(title);
        box->setInformativeText(text);
        // These are the object names Qt gives the labels inside a message box. Where a label is
        // not found, the dialog works the same and only keeps its ordinary look.
        if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
        }
        // Must come after setInformativeText(), which creates this label.
        if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            message->setTextFormat(Qt::PlainText);
            message->setMinimumWidth(kDialogMessageWidth);
        }
    } else {
        box->setText(text);
    }
    // Forgets the former dialog's button, so a dialog without a delete button cannot match it.
    dialogDelete_ = nullptr;
    if (offersDeletion) {
        //: Destructive button of the account-deletion dialogs.
        dialogDelete_ = box->addButton(tr("Delete My Account"), QMessageBox::DestructiveRole);
        QPalette red = dialogDelete_->palette();
        red.setColor(QPalette::ButtonText, ZarnUI::color(ZarnUI::SystemColor::red, palette()));
        dialogDelete_->setPalette(red);
    }
    return box;
}

// Replaces the open dialog by the one for the flow's present stage. The walk through a deletion is
// menu, confirm, preparing with no dialog, requested; idle just leaves the pane without one.
void AccountView::followDeletionFlow()
{
    closeDialog();
    AccountDeletionFlow& flow = model_->deletion();
    QMessageBox* box = nullptr;
    switch (flow.stage()) {
    case AccountDeletionFlow::Stage::idle:
    case AccountDeletionFlow::Stage::preparing:
        return;
    case AccountDeletionFlow::Stage::menu:
        //: Title of the account options dialog (not shown as a heading).
        box = makeDialog(tr("Account Options"), flow.menuMessage(), flow.canRequestByMail(), false);
        // Without a way to request by mail the dialog has no delete button, so there is nothing to
        // cancel and the one button reads "OK".
        if (flow.canRequestByMail())
            //: Cancel button of the account dialogs.
            box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        else
            //: Button that closes the account options when they only inform.
            box->addButton(tr("OK"), QMessageBox::RejectRole);
        break;
    case AccountDeletionFlow::Stage::confirm:
        //: Title of the account-deletion confirmation.
        box = makeDialog(tr("Delete Account"),
                         tr("This action cannot be undone. Your account and all associated data will be permanently "
                            "deleted within 7 days."),
                         true, true);
        box->setIcon(QMessageBox::Warning);
        box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        break;
    case AccountDeletionFlow::Stage::requested:
        //: Title of the alert that closes the account-deletion flow.
        box = makeDialog(tr("Account Deletion Request"), flow.alertMessage(), false, true);
        //: Button that closes the account-deletion alert.
        box->addButton(tr("OK"), QMessageBox::RejectRole);
        break;
    }
    // Kept as the stage this box was opened for; the handler decides by it, not by whatever stage
    // the flow has reached when the box finishes.
    const AccountDeletionFlow::Stage stage = flow.stage();
    connect(box, &QMessageBox::finished, this, [this, box, stage] {
        // A box that has been replaced has no say in the flow any more.
        if (box != dialog_) return;
        AccountDeletionFlow& flow = model_->deletion();
        // Compared before the members are cleared below.
        const bool deleteChosen = dialogDelete_ && box->clickedButton() == dialogDelete_;
        // Cleared before the flow is called, because a stage change runs followDeletionFlow()
        // again from inside that call. closeDialog() then leaves this finishing box alone, and the
        // pointer to the next dialog, set during the call, is not wiped afterwards.
        dialog_ = nullptr;
        dialogDelete_ = nullptr;
        if (deleteChosen && stage == AccountDeletionFlow::Stage::menu)
            flow.chooseDelete();
        else if (deleteChosen && stage == AccountDeletionFlow::Stage::confirm)
            flow.confirmDeletion();
        else
            flow.close();
    });
    // Set before the box opens, since the handler above accepts only the box held here. open()
    // returns at once and the answer comes through finished().
    dialog_ = box;
    box->open();
}

// Closes the dialog on the flow's behalf, without an answer from the user.
void AccountView::closeDialog()
{
    if (!dialog_) return;
    QMessageBox* box = dialog_;
    dialog_ = nullptr;
    dialogDelete_ = nullptr;
    // Without this, closing the box would emit finished() to the handler, which must hear only of
    // boxes the user has ended.
    box->disconnect(this);
    box->close();
}

}  // namespace Zarn

#include "moc_AccountView.cpp"
