#pragma once

#include "Country.h"

#include <QObject>

namespace Zarn {

// The phone input of the sign-in: the national number as typed and the
// country whose calling code goes in front of it.
class LoginPhoneInputModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(Zarn::Country selectedCountry READ selectedCountry WRITE setSelectedCountry NOTIFY selectedCountryChanged)
public:
    explicit LoginPhoneInputModel(QObject* parent = nullptr);

    QString phoneNumber() const { return phoneNumber_; }
    // A new text of the field: kept as typed, unless it was a mainland number
    // pasted with its prefix or separators, which becomes its eleven digits.
    void setPhoneNumber(const QString& text);

    Country selectedCountry() const { return selectedCountry_; }
    void setSelectedCountry(const Country& country);

    // The country-code button was pressed.
    void selectCountry() { emit countrySelectRequested(); }

signals:
    void phoneNumberChanged(const QString& text);
    void selectedCountryChanged(const Zarn::Country& country);
    void countrySelectRequested();

private:
    QString phoneNumber_;
    Country selectedCountry_ = Country::defaultCountry();
};

}  // namespace Zarn
