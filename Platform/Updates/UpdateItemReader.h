#pragma once

#include "Platform/TrustedServiceURL.h"
#include "Platform/Updates/UpdateFeed.h"

#include <QString>

#include <variant>

class QXmlStreamReader;

namespace Platform {

// Reads the <item> the reader stands on, through its end tag: the item, or
// why it is not offered (an address not https, or not http to a loopback
// host where `plainHTTP` allows that). An XML error is left on the reader
// for its caller.
std::variant<UpdateItem, QString> readUpdateItem(QXmlStreamReader& reader, PlainHTTP plainHTTP);

}  // namespace Platform
