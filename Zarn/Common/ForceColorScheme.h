#pragma once

#include <optional>

class QWidget;

namespace Zarn {

enum class ColorScheme { light, dark };

// Forces a colour scheme on `view` and everything inside it, and on the
// window it stands in (so the presenting window or sheet follows too). Qt
// 6.4 has no colour-scheme setting: a scheme is a palette. An absent scheme
// leaves what the view inherits.
void forceColorScheme(QWidget* view, std::optional<ColorScheme> scheme);

}  // namespace Zarn
