/*
 * Keeps fields in a list in insertion order, found by a linear scan that ignores case. Setting,
 * removing and reading a field go through indexOf(), so one rule for comparing names holds for
 * them all.
 */
#include "HTTPHeaders.h"

namespace ZarnKit {

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields)
{
    for (const Field& field : fields) update(field.name, field.value);
}

void HTTPHeaders::update(const QByteArray& name, const QByteArray& value)
{
    const qsizetype index = indexOf(name);
    // The stored name keeps its first spelling: "accept" set over "Accept" changes the value
    // alone.
    if (index >= 0) fields_[index].value = value;
    else fields_.push_back({name, value});
}

void HTTPHeaders::remove(const QByteArray& name)
{
    const qsizetype index = indexOf(name);
    if (index >= 0) fields_.removeAt(index);
}

std::optional<QByteArray> HTTPHeaders::value(const QByteArray& name) const
{
    const qsizetype index = indexOf(name);
    if (index < 0) return std::nullopt;
    return fields_.at(index).value;
}

qsizetype HTTPHeaders::indexOf(const QByteArray& name) const
{
    for (qsizetype i = 0; i < fields_.size(); ++i)
        if (fields_.at(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace ZarnKit
