/*
 * Parses an XML property list by recursive descent over a stream reader. readValue turns the
 * element the reader stands on into a QVariant and, for containers, calls itself or readDictionary
 * for the children; a successful read leaves the reader at the end of its element, which lets the
 * callers' loops step to the next sibling. An empty optional from any depth is passed straight up,
 * so one unreadable value rejects the whole list.
 */
#include "PropertyList.h"

#include <QFile>
#include <QXmlStreamReader>

namespace Platform {

namespace {

std::optional<QVariant> readValue(QXmlStreamReader& xml);

std::optional<QVariant> readDictionary(QXmlStreamReader& xml)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) return std::nullopt;
        const QString key = xml.readElementText();
        // A key followed by the dictionary's end has no value and is refused.
        if (!xml.readNextStartElement()) return std::nullopt;
        auto value = readValue(xml);
        if (!value) return std::nullopt;
        map.insert(key, *value);
    }
    // The loop also ends on malformed XML, so the map may be partial here;
    // readPropertyListDictionary checks hasError() for that.
    return map;
}

std::optional<QVariant> readValue(QXmlStreamReader& xml)
{
    const auto name = xml.name();
    if (name == QLatin1String("string")) return QVariant(xml.readElementText());
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong number = xml.readElementText().trimmed().toLongLong(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double number = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? std::optional(QVariant(number)) : std::nullopt;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Compared before the reader moves on, because name is a view of its current element.
        const bool flag = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(flag);
    }
    if (name == QLatin1String("dict")) return readDictionary(xml);
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = readValue(xml);
            if (!value) return std::nullopt;
            list.push_back(*value);
        }
        return QVariant(list);
    }
    // Other elements, such as date and data, are refused rather than skipped.
    return std::nullopt;
}

}  // namespace

std::optional<QVariantMap> readPropertyListDictionary(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    QXmlStreamReader xml(&file);
    std::optional<QVariant> root;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") && xml.readNextStartElement() &&
        xml.name() == QLatin1String("dict")) {
        root = readDictionary(xml);
    }
    if (!root || xml.hasError()) {
        if (error) *error = xml.hasError() ? xml.errorString() : QStringLiteral("not a property list dictionary");
        return std::nullopt;
    }
    return root->toMap();
}

}  // namespace Platform
