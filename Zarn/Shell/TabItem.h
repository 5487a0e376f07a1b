#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace Zarn {

// The tabs of the main interface.
enum class TabItem { explore, library, custom, my, search };

QString toRaw(TabItem tab);
// Exact, case-sensitive; none for any other text.
std::optional<TabItem> tabItemFromRaw(QStringView raw);

}  // namespace Zarn
