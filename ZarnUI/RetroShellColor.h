#pragma once

#include "Platform/RawEnum.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace ZarnUI {

// The colours of the retro shell frame, identified by their raw texts.
enum class RetroShellColor { blueberry, grape, tangerine, lime, strawberry };

inline constexpr auto kRetroShellColorRawValues = Platform::makeRawValueTable<RetroShellColor>(
    std::pair{RetroShellColor::blueberry, "blueberry"}, std::pair{RetroShellColor::grape, "grape"},
    std::pair{RetroShellColor::tangerine, "tangerine"}, std::pair{RetroShellColor::lime, "lime"},
    std::pair{RetroShellColor::strawberry, "strawberry"});

struct RetroShellColors {
    RetroShellColors() = delete;
    // In declaration order.
    static QList<RetroShellColor> allCases();
    // The colour whose raw text is exactly `raw` (case matters).
    static std::optional<RetroShellColor> fromRaw(QStringView raw);
};

inline QString toRaw(RetroShellColor color) { return kRetroShellColorRawValues.toRaw(color); }
// The identifier is the raw text.
inline QString id(RetroShellColor color) { return toRaw(color); }
// The localized name: "Blueberry", "Grape", "Tangerine", "Lime", "Strawberry".
QString title(RetroShellColor color);
// The colour itself, sRGB and opaque.
QColor swatch(RetroShellColor color);

}  // namespace ZarnUI
