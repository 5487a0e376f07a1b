#pragma once

#include <QString>

namespace Platform {

// A readable name of this computer from its firmware tables (DMI), such as
// "Dell Inc. XPS 13 9310" or "Framework Laptop 13 (AMD Ryzen 7040Series)".
class DeviceModel {
public:
    static QString systemDmiFolder() { return QStringLiteral("/sys/class/dmi/id"); }
    // Used when the firmware names neither the vendor nor the product.
    static QString fallbackDescription() { return QStringLiteral("Linux PC"); }

    // The vendor ("sys_vendor") followed by the product ("product_name"),
    // each with its whitespace collapsed; the vendor alone or the product
    // alone when only one is known, and the product alone when it already
    // begins with the vendor. Missing, unreadable and empty files, and the
    // boards' placeholder texts ("To Be Filled By O.E.M."), count as unknown.
    static QString readableDescription(const QString& dmiFolder = systemDmiFolder());
};

}  // namespace Platform
