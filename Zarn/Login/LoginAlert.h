#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace Zarn {

// A window-modal alert over `parent` with one "OK" button; the message is
// plain text. `onClosed` runs once when it goes, however it goes.
QMessageBox* showLoginAlert(QWidget* parent, const QString& title, const QString& message,
                            std::function<void()> onClosed);

// "Country Code": only mainland numbers are taken for now.
QString countryCodeAlertTitle();
QString countryCodeAlertMessage();
QString errorAlertTitle();

}  // namespace Zarn
