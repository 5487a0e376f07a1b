#pragma once

#include <QByteArray>
#include <QList>

#include <initializer_list>
#include <optional>

namespace ZarnKit {

// An ordered set of header fields. Names compare without regard to case; each
// name occurs once, in the place it was first given.
class HTTPHeaders {
public:
    struct Field {
        QByteArray name;
        QByteArray value;
        friend bool operator==(const Field&, const Field&) = default;
    };

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<Field> fields);

    // Replaces the value of a field of that name in its place, else appends.
    void update(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);

    bool contains(const QByteArray& name) const { return indexOf(name) >= 0; }
    std::optional<QByteArray> value(const QByteArray& name) const;

    const QList<Field>& fields() const { return fields_; }
    qsizetype size() const { return fields_.size(); }
    bool isEmpty() const { return fields_.isEmpty(); }
    QList<Field>::const_iterator begin() const { return fields_.cbegin(); }
    QList<Field>::const_iterator end() const { return fields_.cend(); }

    friend bool operator==(const HTTPHeaders&, const HTTPHeaders&) = default;

private:
    qsizetype indexOf(const QByteArray& name) const;

    QList<Field> fields_;
};

}  // namespace ZarnKit
