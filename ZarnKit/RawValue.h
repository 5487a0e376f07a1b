#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace ZarnKit {

// The case with the given raw value, none for any other value. Each
// enumeration with raw values specialises the form it has.
template <typename E>
std::optional<E> fromRaw(QStringView raw);

template <typename E>
std::optional<E> fromRawValue(qint64 raw);

}  // namespace ZarnKit
