#pragma once

#include <QObject>

#include <utility>

namespace Platform {

// Signal carrier of a CurrentValue (templates cannot be QObjects).
class CurrentValueNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// Holds a value and tells its observers when it really changes.
template <typename T>
class CurrentValue {
public:
    explicit CurrentValue(T initial = T{}) : value_(std::move(initial)) {}

    const T& value() const { return value_; }

    void set(T newValue)
    {
        if (newValue == value_) return;
        value_ = std::move(newValue);
        emit notifier_.changed();
    }

    // Connect to `&CurrentValueNotifier::changed` on this object.
    CurrentValueNotifier* notifier() { return &notifier_; }

private:
    T value_;
    CurrentValueNotifier notifier_;
};

}  // namespace Platform
