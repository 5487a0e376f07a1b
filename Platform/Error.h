#pragma once

#include <QString>
#include <exception>
#include <string>

namespace Platform {

// Base of every error this system throws. `describe()` is the developer-facing
// text used by log lines and analytics events; `localizedDescription()` is what
// a user may be shown.
class Error : public std::exception {
public:
    Error() = default;
    ~Error() override = default;

    virtual QString describe() const = 0;
    virtual QString localizedDescription() const { return describe(); }

    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

// An error that carries nothing but its text.
class SimpleError : public Error {
public:
    explicit SimpleError(QString text) : text_(std::move(text)) {}
    QString describe() const override { return text_; }

private:
    QString text_;
};

// A failure of one kind out of K, with a text that tells more.
template <typename K>
class KindedError : public Error {
public:
    KindedError(K kind, QString detail) : kind_(kind), detail_(std::move(detail)) {}
    K kind() const { return kind_; }
    const QString& detail() const { return detail_; }

private:
    K kind_;
    QString detail_;
};

// Text for any caught exception: the system's own errors describe themselves.
QString describeException(const std::exception& e);
QString describeCurrentException(const std::exception_ptr& e);
// What a user may be shown for any caught exception.
QString localizedDescriptionOf(const std::exception_ptr& e);

}  // namespace Platform
