/*
 * Builds the code screen and binds it to its model: painted boxes lie under an invisible line edit
 * that receives the typing. Edits go from the field to the model, and the model's signals come
 * back to the field, the boxes, the resend button and the error label, so the model decides what
 * is shown. It is held by reference and must outlive the view's use of it. The first showing gives
 * the field the focus and starts the countdown.
 */
#include "VerificationCodeView.h"

#include "CircularProgressIndicator.h"
#include "LoginLabels.h"
#include "VerificationCodeModel.h"

#include "ZarnKit/GraphemeText.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {

QColor grey() { return ZarnUI::color(ZarnUI::SystemColor::grey); }

// The caret is drawn by inverting what lies under it, whatever the palette:
// only a caret of no width leaves the hidden field unseen.
class NoCaretStyle : public QProxyStyle {
public:
    // QLineEdit asks its style for this width when it paints the caret; other metrics go to the
    // base style, so the field keeps its usual geometry.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

CodeBoxes::CodeBoxes(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CodeBoxes::setCode(const QString& code)
{
    characters_ = ZarnKit::characters(code);
    update();
}

QStringList CodeBoxes::boxTexts() const
{
    QStringList texts;
    // Pads to six entries, so that painting can index without a check: "12" gives "1", "2" and
    // four empty strings. Characters past the sixth are not shown.
    for (int box = 0; box < 6; ++box) texts.append(box < characters_.size() ? characters_.at(box) : QString());
    return texts;
}

// Six boxes and the five gaps between them: 6 * 48 + 5 * 8 = 328 wide, 56 high.
QSize CodeBoxes::sizeHint() const { return {6 * kBoxWidth + 5 * kSpacing, kBoxHeight}; }

void CodeBoxes::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont digits = ZarnUI::systemFont(28, QFont::Medium);
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    painter.setFont(digits);
    painter.setPen(Qt::white);
    const QStringList texts = boxTexts();
    // Centres the row if the widget is wider than its hint: at 348 wide, left is 10 and the boxes
    // start at 10, 66, 122 and so on.
    const int left = (width() - sizeHint().width()) / 2;
    for (int box = 0; box < 6; ++box) {
        const QRectF frame(left + box * (kBoxWidth + kSpacing), (height() - kBoxHeight) / 2.0, kBoxWidth, kBoxHeight);
        QPainterPath shape;
        shape.addRoundedRect(frame, 8, 8);
        painter.fillPath(shape, QColor::fromRgbF(0.22f, 0.22f, 0.22f));
        painter.drawText(frame, Qt::AlignCenter, texts.at(box));
    }
}

ResendCodeButton::ResendCodeButton(QWidget* parent) : QAbstractButton(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    progress_ = new CircularProgressIndicator(Qt::white, this);
    label_ = loginLabel(QString(), 15, QFont::Normal, std::nullopt, this);
    for (QWidget* part : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(label_)}) {
        // Clicks on the spinner or the text must land on the button itself, which turns press and
        // release into clicked.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(part, 0, Qt::AlignVCenter);
    }
    progress_->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ResendCodeButton::present(const QString& title, bool isVerifying, bool isCounting)
{
    label_->setText(title);
    setAccessibleName(title);
    // Verifying wins over counting: the title is grey only while the countdown alone holds the
    // button back.
    setTextColor(label_, isCounting && !isVerifying ? grey() : QColor(Qt::white));
    progress_->setVisible(isVerifying);
    // The size policy is fixed, so the hint is the size; a new title or the spinner changes it,
    // and the outer layout has to ask again.
    updateGeometry();
}

// Tests the explicit hide, not isVisible(), which would be false as long as the window itself is
// not shown.
bool ResendCodeButton::showsProgress() const { return !progress_->isHidden(); }

QSize ResendCodeButton::sizeHint() const { return layout()->sizeHint(); }

// QAbstractButton leaves this pure virtual, so the override is needed even though it is empty.
void ResendCodeButton::paintEvent(QPaintEvent*)
{
    // Plain: only the label and the spinner draw.
}

VerificationCodeView::VerificationCodeView(VerificationCodeModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    auto* back = new QToolButton(this);
    back->setAutoRaise(true);
    back->setIconSize(QSize(24, 24));
    back->setIcon(QIcon(ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.backward.circle.fill"), 24, Qt::white,
                                                     devicePixelRatioF())));
    //: Accessible name of the code screen's back button.
    back->setAccessibleName(tr("Back"));
    back_ = back;
    header->addWidget(back_);
    //: Title for verification code input screen
    header->addWidget(loginLabel(tr("Input code"), 20, QFont::DemiBold, QColor(Qt::white), this));
    header->addStretch(1);
    root->addLayout(header);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 0, 16, 16);
    content->setSpacing(0);
    // Read once, with no signal to follow: the destination is fixed when the model is built.
    message_ = loginLabel(model_.message(), 14, QFont::Normal, QColor(Qt::white), this);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    content->addWidget(message_);
    content->addSpacing(12);

    // The boxes under a field that covers them: the field keeps the keyboard
    // and takes clicks anywhere on the boxes, but draws nothing.
    auto* entry = new QWidget(this);
    auto* overlay = new QGridLayout(entry);
    overlay->setContentsMargins(0, 0, 0, 0);
    boxes_ = new CodeBoxes(entry);
    overlay->addWidget(boxes_, 0, 0, Qt::AlignCenter);
    // Created after the boxes under the same parent, which stacks it above them; the reverse order
    // would let the boxes take the clicks.
    field_ = new QLineEdit(entry);
    field_->setFrame(false);
    field_->setAccessibleName(tr("Verification code"));
    // A line edit has a fixed height by default and would cover only a strip of the boxes.
    field_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    field_->setMinimumHeight(CodeBoxes::kBoxHeight);
    QPalette invisible = field_->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText,
                                     QPalette::PlaceholderText})
        invisible.setColor(role, Qt::transparent);
    // The colours were set without naming a group, so they also hold while the field is disabled
    // during verification.
    field_->setPalette(invisible);
    auto* noCaret = new NoCaretStyle;
    // setStyle() does not take ownership; the parent makes the style go with the field.
    noCaret->setParent(field_);
    field_->setStyle(noCaret);
    // Only a hint to input methods: other characters can still arrive, and the model does the
    // filtering.
    field_->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText);
    overlay->addWidget(field_, 0, 0);
    content->addWidget(entry);
    content->addSpacing(24);
    content->addSpacing(8);

    resend_ = new ResendCodeButton(this);
    content->addWidget(resend_, 0, Qt::AlignHCenter);
    resendError_ = loginLabel(QString(), 13, QFont::Normal, ZarnUI::color(ZarnUI::SystemColor::red), this);
    resendError_->setObjectName(QStringLiteral("resendError"));
    resendError_->setWordWrap(true);
    resendError_->setAlignment(Qt::AlignHCenter);
    resendError_->hide();
    content->addSpacing(4);
    content->addWidget(resendError_);
    root->addLayout(content);
    root->addStretch(1);

    connect(back_, &QAbstractButton::clicked, &model_, &VerificationCodeModel::back);
    // textEdited reports the user's edits only, so a setText() from the model does not come back
    // as input.
    connect(field_, &QLineEdit::textEdited, &model_, &VerificationCodeModel::setInputText);
    connect(&model_, &VerificationCodeModel::inputTextChanged, field_, [this](const QString& text) {
        // Setting the text again would move the cursor to the end while the user edits in the
        // middle.
        if (field_->text() != text) field_->setText(text);
    });
    connect(&model_, &VerificationCodeModel::codeChanged, boxes_, &CodeBoxes::setCode);
    // The returned task is dropped: resendCode() catches what the send throws and reports it
    // through resendErrorMessage.
    connect(resend_, &QAbstractButton::clicked, &model_, [this] { model_.resendCode(); });
    connect(&model_, &VerificationCodeModel::resendControlChanged, this, &VerificationCodeView::showResendControl);
    connect(&model_, &VerificationCodeModel::isSubmittingChanged, this, &VerificationCodeView::showSubmitting);
    connect(&model_, &VerificationCodeModel::resendErrorMessageChanged, resendError_, [this](const QString& message) {
        resendError_->setText(message);
        resendError_->setVisible(!message.isEmpty());
    });
    // Signals tell only of later changes, so the model's present state is copied in once here.
    field_->setText(model_.inputText());
    boxes_->setCode(model_.code());
    showResendControl();
    showSubmitting();
}

void VerificationCodeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again after being hidden or minimised; without this flag each time would
    // set the countdown back to 60.
    if (appeared_) return;
    appeared_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    model_.startCountdown();
}

void VerificationCodeView::showResendControl()
{
    // With 12 seconds left this gives "Resend code (12s)" in grey, on a disabled button.
    resend_->present(model_.resendTitle(), model_.isSubmitting(), model_.timer() > 0);
    resend_->setEnabled(model_.isResendEnabled());
}

// The model ignores text while submitting, so an enabled field could show characters that the
// model does not hold.
void VerificationCodeView::showSubmitting()
{
    // The field keeps its text; only typing stops.
    field_->setEnabled(model_.isCodeEntryEnabled());
}

}  // namespace Zarn

#include "moc_VerificationCodeView.cpp"
