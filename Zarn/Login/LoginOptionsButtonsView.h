#pragma once

#include "LoginProvider.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace Zarn {

// One other sign-in method: its symbol on a faint white capsule, named by its
// tooltip and accessible name.
class LoginOptionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit LoginOptionButton(LoginProvider provider, QWidget* parent = nullptr);

    LoginProvider provider() const { return provider_; }
    QSize sizeHint() const override { return {50, 50}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoginProvider provider_;
};

// "Other login options" above a button for each offered method but the
// preferred one. The heading stays when no method is left.
class LoginOptionsButtonsView : public QWidget {
    Q_OBJECT
public:
    explicit LoginOptionsButtonsView(QWidget* parent = nullptr);

    void setProviders(LoginProvider preferredProvider, const QList<LoginProvider>& providers);
    QList<LoginOptionButton*> buttons() const { return buttons_; }
    QLabel* heading() const { return heading_; }

signals:
    void providerChosen(Zarn::LoginProvider provider);

private:
    QLabel* heading_;
    QHBoxLayout* row_;
    QList<LoginOptionButton*> buttons_;
};

}  // namespace Zarn
