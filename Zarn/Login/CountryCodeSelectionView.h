#pragma once

#include "Country.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace Zarn {

class CountryCodeSelectionModel;

// One country of the picker: flag, name, dialling code, and the checkmark
// when it is the selected one.
class CountryRow : public QAbstractButton {
    Q_OBJECT
public:
    CountryRow(const Country& country, QWidget* parent = nullptr);

    const Country& country() const { return country_; }
    void setChecked(bool checked);
    bool showsCheckmark() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Country country_;
    QLabel* checkmark_;
};

// The country-code picker: a search bar over the list of countries. Choosing a
// row selects its country in the model; what follows is the host's.
class CountryCodeSelectionView : public QWidget {
    Q_OBJECT
public:
    explicit CountryCodeSelectionView(CountryCodeSelectionModel& model, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QWidget* searchBar() const { return searchBar_; }
    QList<CountryRow*> rows() const { return rows_; }
    void setInputFocused(bool focused);

private:
    void showCountries();
    void showSelection();

    CountryCodeSelectionModel& model_;
    QWidget* searchBar_;
    QLineEdit* search_;
    QVBoxLayout* list_;
    QList<CountryRow*> rows_;
};

}  // namespace Zarn
