#pragma once

#include "Platform/Json.h"

#include <QHashFunctions>
#include <QString>

#include <variant>

namespace ZarnKit {

// Where a wallpaper goes: every display, the main one, or one display by id.
class DisplayTarget {
public:
    struct AllDisplays {
        friend bool operator==(const AllDisplays&, const AllDisplays&) = default;
    };
    struct MainDisplay {
        friend bool operator==(const MainDisplay&, const MainDisplay&) = default;
    };
    struct Display {
        QString id;    // the display's identifier
        QString name;  // its name when it was chosen
        friend bool operator==(const Display&, const Display&) = default;
    };
    using Value = std::variant<AllDisplays, MainDisplay, Display>;

    static DisplayTarget allDisplays() { return DisplayTarget(AllDisplays{}); }
    static DisplayTarget mainDisplay() { return DisplayTarget(MainDisplay{}); }
    static DisplayTarget display(QString id, QString name) { return DisplayTarget(Display{std::move(id), std::move(name)}); }

    const Value& value() const { return value_; }
    bool isAllDisplays() const { return std::holds_alternative<AllDisplays>(value_); }
    bool isMainDisplay() const { return std::holds_alternative<MainDisplay>(value_); }
    // The payload of a single display, null for the other cases.
    const Display* displayPayload() const { return std::get_if<Display>(&value_); }

    // Localized for all and main displays; the stored name for one display.
    QString title() const;

    // {"allDisplays":{}}, {"mainDisplay":{}} or {"display":{"id":…,"name":…}}.
    // Exactly one of the three keys must be present.
    static DisplayTarget fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const DisplayTarget&, const DisplayTarget&) = default;

private:
    explicit DisplayTarget(Value value) : value_(std::move(value)) {}
    Value value_;
};

size_t qHash(const DisplayTarget& target, size_t seed = 0);

}  // namespace ZarnKit
