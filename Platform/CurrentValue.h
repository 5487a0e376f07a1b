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

// Signal carrier of a CurrentValueSubject.
class CurrentValueSubjectNotifier : public QObject {
    Q_OBJECT
signals:
    void sent();
};

// Holds the last value sent and passes on every send, equal to the last or
// not: a prompt asked for twice is asked for twice.
template <typename T>
class CurrentValueSubject {
public:
    explicit CurrentValueSubject(T initial = T{}) : value_(std::move(initial)) {}

    const T& value() const { return value_; }

    void send(T newValue)
    {
        value_ = std::move(newValue);
        emit notifier_.sent();
    }

    // Connect to `&CurrentValueSubjectNotifier::sent` on this object.
    CurrentValueSubjectNotifier* notifier() { return &notifier_; }

private:
    T value_;
    CurrentValueSubjectNotifier notifier_;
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
