/*
 * Draws the country-code button, lays it out beside the number field and keeps both in step with
 * the model. A click on the button goes to the model as a request, and the button changes only
 * when the model reports a new country. Typed text goes to the model as well, and the number it
 * reports comes back through showPhoneNumber(), so the field ends up with the model's text.
 */
#include "LoginPhoneInputView.h"

#include "LoginInputSurface.h"
#include "LoginLabels.h"
#include "LoginPhoneInputModel.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace Zarn {

CountryCodeButton::CountryCodeButton(const Country& selectedCountry, QWidget* parent) : QAbstractButton(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 18, 12, 18);
    layout->setSpacing(4);
    flag_ = loginLabel(QString(), 14, QFont::Normal, std::nullopt, this);
    dialCode_ = loginLabel(QString(), 14, QFont::Normal, QColor(Qt::white), this);
    for (QLabel* part : {flag_, dialCode_}) {
        // Mouse events pass through the labels that cover the button, so it gets each press
        // directly.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(part);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setSelectedCountry(selectedCountry);
}

void CountryCodeButton::setSelectedCountry(const Country& country)
{
    flag_->setText(country.flag);
    dialCode_->setText(country.dialCode);
    setAccessibleName(country.dialCode);
    // The width policy is Fixed and the hint comes from the layout, so the parent layout must ask
    // again when a longer code such as "+852" replaces "+1".
    updateGeometry();
}

QString CountryCodeButton::flagText() const { return flag_->text(); }
QString CountryCodeButton::dialCodeText() const { return dialCode_->text(); }

QSize CountryCodeButton::sizeHint() const { return layout()->sizeHint(); }

void CountryCodeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), LoginInputSurface::kCornerRadius, LoginInputSurface::kCornerRadius);
    QColor fill = ZarnUI::color(ZarnUI::SystemColor::unemphasizedSelectedContentBackground, palette());
    if (isDown()) fill = fill.lighter(130);
    painter.fillPath(shape, fill);
}

LoginPhoneInputView::LoginPhoneInputView(LoginPhoneInputModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 0);
    row->setSpacing(12);

    countryCode_ = new CountryCodeButton(model_.selectedCountry(), this);
    row->addWidget(countryCode_);

    auto* surface = new LoginInputSurface(this);
    auto* inside = new QHBoxLayout(surface);
    inside->setContentsMargins(20, 18, 20, 18);
    //: Prompt of the phone number field.
    field_ = makeSurfaceLineEdit(tr("Phone"), 14, surface);
    field_->setAccessibleName(tr("Phone"));
    inside->addWidget(field_);
    surface->setFocusTarget(field_);
    row->addWidget(surface, 1);

    connect(countryCode_, &QAbstractButton::clicked, &model_, &LoginPhoneInputModel::selectCountry);
    connect(&model_, &LoginPhoneInputModel::selectedCountryChanged, countryCode_, &CountryCodeButton::setSelectedCountry);
    // textEdited fires for the user's edits only, so the setText() in showPhoneNumber() does not
    // run back into the model.
    connect(field_, &QLineEdit::textEdited, &model_, &LoginPhoneInputModel::setPhoneNumber);
    connect(&model_, &LoginPhoneInputModel::phoneNumberChanged, this, &LoginPhoneInputView::showPhoneNumber);
    // The signal reports later changes only, so a number the model already holds is put in here.
    showPhoneNumber(model_.phoneNumber());
}

void LoginPhoneInputView::setInputFocused(bool focused)
{
    if (focused) field_->setFocus(Qt::OtherFocusReason);
    else field_->clearFocus();
}

void LoginPhoneInputView::showPhoneNumber(const QString& text)
{
    // setText() moves the cursor to the end and clears the undo history, so an equal text is left
    // alone and typing in the middle of a number keeps its place.
    if (field_->text() != text) field_->setText(text);
}

}  // namespace Zarn

#include "moc_LoginPhoneInputView.cpp"
