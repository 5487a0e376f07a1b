#pragma once

#include "Country.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace Zarn {

class LoginPhoneInputModel;

// The country's flag and dialling code on the input surface; pressing it only
// asks the host to choose a country.
class CountryCodeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CountryCodeButton(const Country& selectedCountry, QWidget* parent = nullptr);

    void setSelectedCountry(const Country& country);
    QString flagText() const;
    QString dialCodeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* flag_;
    QLabel* dialCode_;
};

// The phone input of the sign-in sheet: the country-code button and the
// number field, whose text goes through the model's clean-up.
class LoginPhoneInputView : public QWidget {
    Q_OBJECT
public:
    explicit LoginPhoneInputView(LoginPhoneInputModel& model, QWidget* parent = nullptr);

    CountryCodeButton* countryCodeButton() const { return countryCode_; }
    QLineEdit* phoneNumberField() const { return field_; }
    void setInputFocused(bool focused);

private:
    void showPhoneNumber(const QString& text);

    LoginPhoneInputModel& model_;
    CountryCodeButton* countryCode_;
    QLineEdit* field_;
};

}  // namespace Zarn
