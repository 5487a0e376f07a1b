/*
 * Converts tabs to their text form and back; both directions read one constant table, so the two
 * functions cannot disagree on a name.
 */
#include "TabItem.h"

#include "Platform/RawEnum.h"

namespace Zarn {

namespace {
constexpr auto kRawValues = Platform::makeRawValueTable<TabItem>(
    std::pair{TabItem::explore, "explore"}, std::pair{TabItem::library, "library"},
    std::pair{TabItem::custom, "custom"}, std::pair{TabItem::my, "my"}, std::pair{TabItem::search, "search"});
}  // namespace

QString toRaw(TabItem tab) { return kRawValues.toRaw(tab); }
std::optional<TabItem> tabItemFromRaw(QStringView raw) { return kRawValues.fromRaw(raw); }

}  // namespace Zarn
