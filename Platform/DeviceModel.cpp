/*
 * Builds the computer's name from two small text files. readEntry() reduces whatever is missing,
 * unreadable or a placeholder to an empty string, so readableDescription() only has to tell empty
 * from filled.
 */
#include "DeviceModel.h"

#include <QFile>

#include <array>

namespace Platform {

namespace {

// Texts that board makers leave in the tables instead of a name (any case).
bool isPlaceholder(const QString& text)
{
    static const std::array placeholders{
        QStringLiteral("To Be Filled By O.E.M."), QStringLiteral("To Be Filled By OEM"),
        QStringLiteral("System Product Name"),    QStringLiteral("System manufacturer"),
        QStringLiteral("Default string"),         QStringLiteral("Not Specified"),
        QStringLiteral("Not Applicable"),         QStringLiteral("OEM"),
        QStringLiteral("O.E.M."),                 QStringLiteral("None"),
    };
    // Only a match of the whole text counts, so a real name that merely contains "OEM" is kept.
    for (const QString& placeholder : placeholders) {
        if (text.compare(placeholder, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QString readEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The entries are one short line; a sysfs attribute holds at most a page.
    const QString text = QString::fromUtf8(file.read(4096)).simplified();
    // Whitespace is already collapsed here, so the line's trailing newline cannot spoil the match.
    return isPlaceholder(text) ? QString() : text;
}

}  // namespace

QString DeviceModel::readableDescription(const QString& dmiFolder)
{
    const QString vendor = readEntry(dmiFolder + QStringLiteral("/sys_vendor"));
    const QString product = readEntry(dmiFolder + QStringLiteral("/product_name"));
    if (vendor.isEmpty() && product.isEmpty()) return fallbackDescription();
    if (vendor.isEmpty()) return product;
    if (product.isEmpty()) return vendor;
    // The added space makes the vendor match as a whole word: "Acer" and "Acer Swift" give "Acer
    // Swift", but "Acer" and "Acerola" give "Acer Acerola".
    if (product.compare(vendor, Qt::CaseInsensitive) == 0
        || product.startsWith(vendor + QLatin1Char(' '), Qt::CaseInsensitive))
        return product;
    return vendor + QLatin1Char(' ') + product;
}

}  // namespace Platform
