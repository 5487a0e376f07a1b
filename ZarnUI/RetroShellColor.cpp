/*
 * Lists the retro shell colours and gives each its display name and swatch. Listing and lookup
 * share the raw value table in the header, so a new colour needs an entry there and a case in both
 * switches here.
 */
#include "RetroShellColor.h"

#include <QCoreApplication>

namespace ZarnUI {

QList<RetroShellColor> RetroShellColors::allCases()
{
    // Kept in a named variable because both iterators below must come from the same container.
    const auto cases = kRetroShellColorRawValues.allCases();
    return {cases.begin(), cases.end()};
}

std::optional<RetroShellColor> RetroShellColors::fromRaw(QStringView raw) { return kRetroShellColorRawValues.fromRaw(raw); }

QString title(RetroShellColor color)
{
    // Context and text stay literals in each call because Qt's lupdate collects translatable
    // strings from the source.
    switch (color) {
    case RetroShellColor::blueberry: return QCoreApplication::translate("ZarnUI::RetroShellColor", "Blueberry");
    case RetroShellColor::grape: return QCoreApplication::translate("ZarnUI::RetroShellColor", "Grape");
    case RetroShellColor::tangerine: return QCoreApplication::translate("ZarnUI::RetroShellColor", "Tangerine");
    case RetroShellColor::lime: return QCoreApplication::translate("ZarnUI::RetroShellColor", "Lime");
    case RetroShellColor::strawberry: return QCoreApplication::translate("ZarnUI::RetroShellColor", "Strawberry");
    }
    return {};
}

QColor swatch(RetroShellColor color)
{
    switch (color) {
    case RetroShellColor::blueberry: return QColor::fromRgbF(0.03f, 0.4f, 0.68f);
    case RetroShellColor::grape: return QColor::fromRgbF(0.43f, 0.15f, 0.66f);
    case RetroShellColor::tangerine: return QColor::fromRgbF(0.93f, 0.43f, 0.05f);
    case RetroShellColor::lime: return QColor::fromRgbF(0.28f, 0.65f, 0.08f);
    case RetroShellColor::strawberry: return QColor::fromRgbF(0.86f, 0.1f, 0.4f);
    }
    return {};
}

}  // namespace ZarnUI
