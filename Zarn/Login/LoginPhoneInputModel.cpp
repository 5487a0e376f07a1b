#include "LoginPhoneInputModel.h"

#include "InputSanitizers.h"

namespace Zarn {

LoginPhoneInputModel::LoginPhoneInputModel(QObject* parent) : QObject(parent) {}

void LoginPhoneInputModel::setPhoneNumber(const QString& text)
{
    // The clean-up of eleven plain digits gives nothing, so one pass is final.
    const QString value = sanitizedPhoneInput(text).value_or(text);
    if (value == phoneNumber_) return;
    phoneNumber_ = value;
    emit phoneNumberChanged(phoneNumber_);
}

void LoginPhoneInputModel::setSelectedCountry(const Country& country)
{
    if (country == selectedCountry_) return;
    selectedCountry_ = country;
    emit selectedCountryChanged(selectedCountry_);
}

}  // namespace Zarn

#include "moc_LoginPhoneInputModel.cpp"
