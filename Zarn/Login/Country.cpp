/*
 * Builds the fixed list of countries and derives each flag from its region code, so the two cannot
 * disagree.
 */
#include "Country.h"

#include <QHashFunctions>

namespace Zarn {

namespace {

Country make(const char* id, const char* name, const char* dialCode)
{
    const QString code = QString::fromLatin1(id);
    return {code, QString::fromLatin1(name), QString::fromLatin1(dialCode), Country::flagFor(code)};
}

}  // namespace

const QList<Country>& Country::all()
{
    static const QList<Country> countries{
        make("CN", "China", "+86"),   make("US", "United States", "+1"),  make("JP", "Japan", "+81"),
        make("KR", "South Korea", "+82"), make("GB", "United Kingdom", "+44"), make("DE", "Germany", "+49"),
        make("FR", "France", "+33"),  make("IT", "Italy", "+39"),         make("RU", "Russia", "+7"),
    };
    return countries;
}

// Must equal the list's China entry in each field, since equality compares them all.
Country Country::defaultCountry() { return make("CN", "China", "+86"); }

QString Country::flagFor(const QString& id)
{
    constexpr char32_t regionalIndicatorA = 0x1F1E6;
    QString flag;
    for (QChar letter : id) {
        // For "CN", C is 2 and N is 13 letters after A, giving U+1F1E8 and U+1F1F3. Anything but
        // the letters A to Z would give a wrong symbol.
        const char32_t symbol = regionalIndicatorA + char32_t(letter.toUpper().unicode() - u'A');
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}

size_t qHash(const Country& country, size_t seed)
{
    return qHashMulti(seed, country.id, country.name, country.dialCode, country.flag);
}

}  // namespace Zarn
