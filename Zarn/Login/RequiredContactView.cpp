/*
 * Builds every page of the screen once and from then on redraws it from the model. Clicks and
 * typing go straight to the model; its change signals come back to the show functions, which read
 * the current state afresh instead of tracking what changed. showStage picks the page and then
 * runs showControls and showFocus, so one call brings everything but the alerts up to date. The
 * two alerts share followAlert, which ties each to its own flag in the model. Hiding the view from
 * within the program cancels the model's operation.
 */
#include "RequiredContactView.h"

#include "GlassButtonStyle.h"
#include "LoginAlert.h"
#include "LoginEmailInputView.h"
#include "LoginInputSurface.h"
#include "LoginLabels.h"
#include "LoginPhoneInputView.h"
#include "LoginVerificationButton.h"

#include "Zarn/Common/NavigationButton.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include "Platform/BuildSettings.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Zarn {

namespace {

using ContactStage = RequiredContactModel::Stage;
using Method = RequiredContactModel::ContactMethod;

QColor dimmedWhite()
{
    QColor colour(Qt::white);
    colour.setAlphaF(0.8f);
    return colour;
}

// setFont replaces the 14 and the normal weight handed to loginLabel, so the font comes from
// `style` alone.
QLabel* styledLabel(const QString& text, ZarnUI::TextStyle style, const QColor& colour, QWidget* parent)
{
    auto* label = loginLabel(text, 14, QFont::Normal, colour, parent);
    label->setFont(ZarnUI::font(style));
    label->setWordWrap(true);
    return label;
}

LoginVerificationButton* primaryButton(const QString& title, QWidget* parent)
{
    return new LoginVerificationButton(title, QMargins(), parent);
}

// Takes over `content` as a child of a new box. The box's layout is a QVBoxLayout, which
// makeVerifyStage counts on when it adds a stretch to it.
QWidget* padded(QWidget* content, int horizontal, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, 0, horizontal, 0);
    layout->setSpacing(20);
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

}  // namespace

// A null linkOpener is replaced by the system one. The order below matters: the pages come first
// because the connections need codeField_, and the first showStage comes last because it touches
// controls from all the pages.
RequiredContactView::RequiredContactView(RequiredContactModel& model, std::shared_ptr<Platform::LinkOpener> linkOpener,
                                         QWidget* parent)
    : QWidget(parent), model_(model), linkOpener_(linkOpener ? std::move(linkOpener) : Platform::LinkOpener::system())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* column = new QWidget(scroll);
    column_ = column;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(20);
    layout->addWidget(makeHeader());

    stages_ = new QStackedWidget(column);
    // The order of these four calls is the page index: showStage casts the model's stage to an int
    // and uses it here. A new or moved stage needs the same change in both places.
    stages_->addWidget(makeVerifyStage());
    stages_->addWidget(makeInputStage());
    stages_->addWidget(makeCodeStage());
    stages_->addWidget(makeCompletionStage());
    layout->addWidget(stages_);

    //: The link to the service's privacy policy.
    auto* privacy = new QPushButton(tr("Privacy Policy"), column);
    privacy->setFlat(true);
    privacy->setCursor(Qt::PointingHandCursor);
    privacy->setFont(ZarnUI::font(ZarnUI::TextStyle::footnote));
    setTextColor(privacy, dimmedWhite());
    privacy->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    privacy_ = privacy;
    layout->addWidget(padded(privacy, 20, column));
    layout->addStretch(1);
    // The column gets its layout before this call, as QScrollArea requires; a layout added to the
    // widget afterwards would leave it invisible.
    scroll->setWidget(column);

    // The clock only repaints the countdown. The seconds left come from the model at every tick,
    // so a late or missed tick cannot make the number drift.
    resendClock_ = new QTimer(this);
    resendClock_->setInterval(1000);
    connect(resendClock_, &QTimer::timeout, this, &RequiredContactView::showResend);

    connect(privacy_, &QAbstractButton::clicked, this, [this] { linkOpener_->open(privacyPolicyURL()); });
    connect(&model_, &RequiredContactModel::stageChanged, this, &RequiredContactView::showStage);
    connect(&model_, &RequiredContactModel::controlsChanged, this, &RequiredContactView::showControls);
    connect(&model_, &RequiredContactModel::isInputFocusedChanged, this, &RequiredContactView::showFocus);
    connect(&model_, &RequiredContactModel::isCodeFocusedChanged, this, &RequiredContactView::showFocus);
    connect(&model_, &RequiredContactModel::showErrorAlertChanged, this, &RequiredContactView::showErrorAlert);
    connect(&model_, &RequiredContactModel::showCountryAlertChanged, this, &RequiredContactView::showCountryAlert);
    // Text the user has just typed comes back through this signal. Setting it again would move the
    // cursor to the end, so equal text is left alone.
    connect(&model_, &RequiredContactModel::inputCodeChanged, codeField_, [this](const QString& code) {
        if (codeField_->text() != code) codeField_->setText(code);
    });
    showStage();
}

// Asks the column and not the scroll area, whose own hint is bounded regardless of its content. A
// column 500 high gives 500; one 700 high gives 640 and scrolls.
QSize RequiredContactView::sizeHint() const
{
    const QSize content = column_->sizeHint();
    return {content.width(), std::min(content.height(), kMaximumHeight)};
}

QUrl RequiredContactView::privacyPolicyURL() { return Platform::BuildSettings::websitePage(QStringLiteral("/docs/privacy/")); }

// These getters are defined here because turning the stored pointer into a QAbstractButton pointer
// needs the full button class, which the header only declares.
QAbstractButton* RequiredContactView::continueButton() const { return continue_; }
QAbstractButton* RequiredContactView::emailMethodButton() const { return emailMethod_; }
QAbstractButton* RequiredContactView::phoneMethodButton() const { return phoneMethod_; }
QAbstractButton* RequiredContactView::sendButton() const { return send_; }
QAbstractButton* RequiredContactView::confirmButton() const { return confirm_; }
QAbstractButton* RequiredContactView::retryButton() const { return tryAgain_; }

QWidget* RequiredContactView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    const QBrush fill = ZarnUI::color(ZarnUI::SystemColor::quaternary, palette());
    auto* back = new NavigationButton(QStringLiteral("chevron.backward"), fill, [this] { model_.back(); }, header);
    auto* close = new NavigationButton(QStringLiteral("xmark"), fill, [this] { model_.close(); }, header);
    //: Accessible name of the contact-completion screen's close button.
    close->setAccessibleName(tr("Close"));
    for (NavigationButton* button : {back, close}) glassButtonStyle(*button, defaultButtonStyle());
    back_ = back;
    close_ = close;
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(close_);
    column->addLayout(row);
    // Title and subtitle are read from the model once, here; none of the show functions sets them
    // again.
    title_ = loginLabel(model_.title(), 20, QFont::DemiBold, QColor(Qt::white), header);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(styledLabel(model_.subtitle(), ZarnUI::TextStyle::subheadline, dimmedWhite(), header));
    return header;
}

QWidget* RequiredContactView::makeVerifyStage()
{
    //: Verify existing WeChat account before adding its first contact
    continue_ = primaryButton(tr("Continue with WeChat"), this);
    connect(continue_, &QAbstractButton::clicked, &model_, &RequiredContactModel::continueWithWeChat);
    auto* page = padded(continue_, 20, this);
    // The stretch takes the spare height, which keeps the button at the top of the page.
    qobject_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    return page;
}

QWidget* RequiredContactView::makeInputStage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* picker = new QWidget(page);
    //: Choose the required registration contact type
    picker->setAccessibleName(tr("Email or phone"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(20, 0, 20, 0);
    segments->setSpacing(0);
    // The group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(picker);
    // The chosen segment stands out on the dark sheet.
    picker->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid rgba(255,255,255,0.25); background: transparent; color: white; padding: 4px; }"
        "QPushButton:checked { background: rgba(255,255,255,0.25); }"));
    emailMethod_ = new QPushButton(tr("Email"), picker);
    phoneMethod_ = new QPushButton(tr("Phone"), picker);
    for (QPushButton* segment : {emailMethod_, phoneMethod_}) {
        segment->setCheckable(true);
        segment->setMinimumHeight(30);
        group->addButton(segment);
        segments->addWidget(segment, 1);
    }
    // `clicked` comes from the user only. showControls calls setChecked, which does not emit it,
    // so redrawing never sets the method again.
    connect(emailMethod_, &QAbstractButton::clicked, &model_, [this] { model_.setMethod(Method::email); });
    connect(phoneMethod_, &QAbstractButton::clicked, &model_, [this] { model_.setMethod(Method::phone); });
    column->addWidget(picker);

    inputs_ = new QStackedWidget(page);
    emailInput_ = new LoginEmailInputView(model_.emailInput(), inputs_);
    phoneInput_ = new LoginPhoneInputView(model_.phoneInput(), inputs_);
    inputs_->addWidget(emailInput_);
    inputs_->addWidget(phoneInput_);
    // Maximum stops the inputs from growing past their size hint, leaving the spare height to the
    // stretch at the bottom.
    inputs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(inputs_);

    send_ = primaryButton(LoginVerificationButton::title(false), page);
    connect(send_, &QAbstractButton::clicked, &model_, &RequiredContactModel::sendCode);
    column->addSpacing(20);
    column->addWidget(padded(send_, 20, page));
    column->addStretch(1);
    return page;
}

QWidget* RequiredContactView::makeCodeStage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(20);
    sent_ = styledLabel(QString(), ZarnUI::TextStyle::subheadline, QColor(Qt::white), page);
    column->addWidget(sent_);

    auto* surface = new LoginInputSurface(page);
    auto* inside = new QHBoxLayout(surface);
    inside->setContentsMargins(18, 18, 18, 18);
    codeField_ = makeSurfaceLineEdit(tr("Verification code"), 20, surface);
    QFont digits = ZarnUI::systemFont(20);
    // Changes the family and keeps the size of 20. If no font has that family name, the style hint
    // steers Qt towards another fixed-width one.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    codeField_->setFont(digits);
    codeField_->setAccessibleName(tr("Verification code"));
    // Hints for input methods only. They do not filter what is typed, so letters can still reach
    // the model, whose canConfirm decides whether the code may be sent.
    codeField_->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    inside->addWidget(codeField_);
    surface->setFocusTarget(codeField_);
    column->addWidget(surface);
    // textEdited, unlike textChanged, stays silent on setText, so code that the model puts into
    // the field is not reported back to it.
    connect(codeField_, &QLineEdit::textEdited, &model_, &RequiredContactModel::setInputCode);

    //: Confirms the typed one-time code.
    confirm_ = primaryButton(tr("Confirm"), page);
    connect(confirm_, &QAbstractButton::clicked, &model_, &RequiredContactModel::confirmCode);
    column->addWidget(confirm_);

    resend_ = new QPushButton(page);
    resend_->setFlat(true);
    resend_->setFont(ZarnUI::font(ZarnUI::TextStyle::subheadline));
    resend_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    connect(resend_, &QAbstractButton::clicked, &model_, &RequiredContactModel::resendCode);
    // With an alignment the button keeps its own width instead of filling the row, so a click on
    // the empty space beside the text does not resend.
    column->addWidget(resend_, 0, Qt::AlignLeading);
    column->addStretch(1);
    return page;
}

QWidget* RequiredContactView::makeCompletionStage()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(20);
    retry_ = styledLabel(model_.retryMessage(), ZarnUI::TextStyle::subheadline, QColor(Qt::white), page);
    column->addWidget(retry_);
    //: Retries the last step of completing the account.
    tryAgain_ = primaryButton(tr("Try Again"), page);
    // The same slot as the Confirm button: the view does not tell a first attempt from a retry and
    // leaves that to the model.
    connect(tryAgain_, &QAbstractButton::clicked, &model_, &RequiredContactModel::confirmCode);
    column->addWidget(tryAgain_);
    column->addStretch(1);
    return page;
}

void RequiredContactView::showStage()
{
    stages_->setCurrentIndex(int(model_.stage()));
    // A stacked widget's size hint takes in all its pages, not just the current one. Ignored makes
    // a hidden page count as zero high, so the screen is as tall as the stage it shows and not as
    // the tallest of them.
    for (int index = 0; index < stages_->count(); ++index) {
        stages_->widget(index)->setSizePolicy(QSizePolicy::Preferred, index == stages_->currentIndex()
                                                                          ? QSizePolicy::Preferred
                                                                          : QSizePolicy::Ignored);
    }
    // The new page may change sizeHint, and the surrounding layout asks for it again only when
    // told.
    updateGeometry();
    // The countdown is visible on the code page alone, so the clock rests on the others.
    if (model_.stage() == ContactStage::code) resendClock_->start();
    else resendClock_->stop();
    // Controls before focus: setFocus does nothing on a disabled widget, and showControls is what
    // enables the fields and brings the right input to the front.
    showControls();
    showFocus();
}

// Sets the state of all the pages, hidden ones too, so a page is already right when showStage
// turns to it. It can run any number of times with the same result.
void RequiredContactView::showControls()
{
    const bool working = model_.isWorking();
    back_->setAccessibleName(model_.backButtonLabel());
    back_->setToolTip(model_.backButtonLabel());
    back_->setEnabled(model_.isBackEnabled());

    // Work in progress overrides the button's own condition. With a code that may be confirmed,
    // Confirm is enabled while idle, but loading and disabled while working. All four buttons
    // follow the same flag, whichever of them began the work.
    const auto present = [working](LoginVerificationButton* button, bool enabled) {
        button->setLoading(working);
        button->setEnabled(enabled && !working);
    };
    present(continue_, true);
    present(send_, model_.candidateIdentifier().has_value());
    present(confirm_, model_.canConfirm());
    present(tryAgain_, true);

    const bool phone = model_.method() == Method::phone;
    // An exclusive group refuses to uncheck its checked button. On a change from email to phone
    // this line therefore has no effect, and the next one, by checking phone, unchecks email.
    emailMethod_->setChecked(!phone);
    phoneMethod_->setChecked(phone);
    emailMethod_->setEnabled(!working);
    phoneMethod_->setEnabled(!working);
    // The cast gives both branches a common type; the two input classes are different pointer
    // types that the conditional operator cannot unite by itself.
    inputs_->setCurrentWidget(phone ? static_cast<QWidget*>(phoneInput_) : emailInput_);
    inputs_->setEnabled(!working);
    codeField_->setEnabled(!working);
    sent_->setText(model_.sentMessage());
    sent_->setVisible(model_.pendingIdentifier().has_value());
    // The resend button depends on isWorking as well as on the clock, so it must follow here and
    // not wait for the next tick.
    showResend();
}

// Runs on each tick and from showControls. With 12 seconds left the text ends in (12s) and the
// button is disabled; at 0 the plain text returns and it is enabled, unless the model is working.
void RequiredContactView::showResend()
{
    const int seconds = model_.resendSecondsRemaining();
    //: The resend button while its wait runs; %1 is the seconds left.
    resend_->setText(seconds < 1 ? tr("Resend code") : tr("Resend code (%1s)").arg(seconds));
    resend_->setEnabled(seconds < 1 && !model_.isWorking());
    // Must follow setEnabled, since the colour is chosen from the resulting state.
    setTextColor(resend_, resend_->isEnabled() ? QColor(Qt::white) : ZarnUI::color(ZarnUI::SystemColor::grey));
}

// Only gives focus, never takes it away: a flag that turned false leaves the focus where it is.
// The method decides which of the two inputs receives it.
void RequiredContactView::showFocus()
{
    const bool phone = model_.method() == Method::phone;
    if (model_.isInputFocused()) {
        if (phone) phoneInput_->setInputFocused(true);
        else emailInput_->setInputFocused(true);
    }
    if (model_.isCodeFocused()) codeField_->setFocus(Qt::OtherFocusReason);
}

void RequiredContactView::showErrorAlert(bool shown)
{
    followAlert(errorAlert_, shown, errorAlertTitle(), model_.errorMessage().value_or(QString()),
                &RequiredContactModel::setShowErrorAlert);
}

void RequiredContactView::showCountryAlert(bool shown)
{
    followAlert(countryAlert_, shown, countryCodeAlertTitle(), countryCodeAlertMessage(),
                &RequiredContactModel::setShowCountryAlert);
}

// Brings one alert in line with its flag. `alert` is the view's pointer to it and `clear` the
// model's setter for that flag, called with false from the callback given to the alert.
void RequiredContactView::followAlert(QPointer<QWidget>& alert, bool shown, const QString& title,
                                      const QString& message, void (RequiredContactModel::*clear)(bool))
{
    if (!shown) {
        if (alert) alert->close();
        return;
    }
    // The alert is still there, so a repeated signal must not put a second one on top. It keeps
    // the text it was opened with.
    if (alert) return;
    // The callback holds a guarded pointer, because the alert may report back after the model has
    // been destroyed.
    alert = showLoginAlert(this, title, message, [model = QPointer<RequiredContactModel>(&model_), clear] {
        if (model) (model->*clear)(false);
    });
}

void RequiredContactView::hideEvent(QHideEvent* event)
{
    // A spontaneous event comes from the window system, as when the window is minimised, and
    // leaves the operation running.
    QWidget::hideEvent(event);
    // Gone from the screen (not only minimised): nothing may keep running.
    if (!event->spontaneous()) model_.cancelOperation();
}

}  // namespace Zarn

#include "moc_RequiredContactView.cpp"
