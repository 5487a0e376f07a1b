#pragma once

#include "Platform/Updates/UpdateFeed.h"

#include <QString>

#include <variant>

class QXmlStreamReader;

namespace Platform {

// Reads the <item> the reader stands on, through its end tag: the item, or
// why it is not offered. An XML error is left on the reader for its caller.
std::variant<UpdateItem, QString> readUpdateItem(QXmlStreamReader& reader);

}  // namespace Platform
