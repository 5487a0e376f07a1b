#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace Zarn {

// A country a telephone number can be entered for: its calling code goes in
// front of the national number.
struct Country {
    // Two-letter region code (ISO 3166-1 alpha-2, upper case).
    QString id;
    // English name, shown as it is.
    QString name;
    // "+" and the calling code.
    QString dialCode;
    // The two regional-indicator symbols that spell `id`.
    QString flag;

    // The countries offered, China first.
    static const QList<Country>& all();
    // China, the initial choice of every phone input.
    static Country defaultCountry();
    // The flag emoji of a two-letter region code.
    static QString flagFor(const QString& id);

    friend bool operator==(const Country&, const Country&) = default;
};

size_t qHash(const Country& country, size_t seed = 0);

}  // namespace Zarn

Q_DECLARE_METATYPE(Zarn::Country)
