#pragma once

#include <QObject>

namespace Zarn {

// The e-mail input of the sign-in. The text is kept exactly as typed: the
// identity services trim and check it.
class LoginEmailInputModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
public:
    using QObject::QObject;

    QString email() const { return email_; }
    void setEmail(const QString& text);

signals:
    void emailChanged(const QString& text);

private:
    QString email_;
};

}  // namespace Zarn
