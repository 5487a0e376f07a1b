#pragma once

#include "Country.h"

#include <QObject>

namespace Zarn {

// The country-code picker: a search text over `Country::all()` and the
// country the host has selected.
class CountryCodeSelectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(Zarn::Country selectedCountry READ selectedCountry WRITE setSelectedCountry NOTIFY selectedCountryChanged)
public:
    explicit CountryCodeSelectionModel(Country selectedCountry = Country::defaultCountry(), QObject* parent = nullptr);

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    Country selectedCountry() const { return selectedCountry_; }
    void setSelectedCountry(const Country& country);

    // The countries shown for the current search text.
    QList<Country> filteredCountries() const;
    // All countries for an empty text; else, in list order, those whose
    // lower-cased name or code contains the lower-cased text, or whose dialling
    // code contains the text as typed. The text is not trimmed; flags are not
    // searched.
    static QList<Country> filteredCountries(const QString& searchText);

    // The row of `country` carries the checkmark: the ids match.
    bool isSelected(const Country& country) const { return country.id == selectedCountry_.id; }

    // A row was chosen: selects its country and tells the host, also when it
    // was already the selected one.
    void choose(const Country& country);

signals:
    void searchTextChanged(const QString& text);
    void selectedCountryChanged(const Zarn::Country& country);
    void countryChosen(const Zarn::Country& country);

private:
    QString searchText_;
    Country selectedCountry_;
};

}  // namespace Zarn
