#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Platform {

// Reads an XML property list whose root is a dictionary of strings, integers,
// reals and booleans (nested dictionaries and arrays are read too).
std::optional<QVariantMap> readPropertyListDictionary(const QString& path, QString* error = nullptr);

}  // namespace Platform
