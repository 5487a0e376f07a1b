/*
 * Holds the picker's search text and selection, and filters the country list on demand without
 * storing the result. Setting an equal value emits nothing, which also ends the round trip between
 * a view's field and the model.
 */
#include "CountryCodeSelectionModel.h"

namespace Zarn {

CountryCodeSelectionModel::CountryCodeSelectionModel(Country selectedCountry, QObject* parent)
    : QObject(parent), selectedCountry_(std::move(selectedCountry))
{
}

void CountryCodeSelectionModel::setSearchText(const QString& text)
{
    if (text == searchText_) return;
    searchText_ = text;
    emit searchTextChanged(searchText_);
}

void CountryCodeSelectionModel::setSelectedCountry(const Country& country)
{
    if (country == selectedCountry_) return;
    selectedCountry_ = country;
    emit selectedCountryChanged(selectedCountry_);
}

QList<Country> CountryCodeSelectionModel::filteredCountries() const { return filteredCountries(searchText_); }

QList<Country> CountryCodeSelectionModel::filteredCountries(const QString& searchText)
{
    if (searchText.isEmpty()) return Country::all();
    const QString lowered = searchText.toLower();
    QList<Country> result;
    for (const Country& country : Country::all()) {
        // Typing "4" finds the United Kingdom (+44) and Germany (+49), in that order.
        if (country.name.toLower().contains(lowered) || country.dialCode.contains(searchText) ||
            country.id.toLower().contains(lowered))
            result.append(country);
    }
    return result;
}

void CountryCodeSelectionModel::choose(const Country& country)
{
    // Selecting comes first, so a host handling countryChosen already reads the new country from
    // the model.
    setSelectedCountry(country);
    emit countryChosen(country);
}

}  // namespace Zarn

#include "moc_CountryCodeSelectionModel.cpp"
