#include "LoginAlert.h"

#include "Zarn/Common/DialogLook.h"
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace Zarn {

namespace {
const char* const kLoginAlertContext = "Zarn::LoginAlert";
}  // namespace

QMessageBox* showLoginAlert(QWidget* parent, const QString& title, const QString& message,
                            std::function<void()> onClosed)
{
    auto* alert = new QMessageBox(parent);
    matchParentLook(alert);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::NoIcon);
    alert->setWindowTitle(title);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    // Rich text made from the plain message, so that no markup in it counts.
    if (!message.isEmpty()) alert->setInformativeText(Qt::convertFromPlainText(message));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->button(QMessageBox::Ok)->setText(QCoreApplication::translate(kLoginAlertContext, "OK"));
    alert->setEscapeButton(QMessageBox::Ok);
    QObject::connect(alert, &QMessageBox::finished, alert, [onClosed = std::move(onClosed)] {
        if (onClosed) onClosed();
    });
    alert->open();
    return alert;
}

QString countryCodeAlertTitle()
{
    //: Title of the alert shown by the country-code button.
    return QCoreApplication::translate(kLoginAlertContext, "Country Code");
}

QString countryCodeAlertMessage()
{
    return QCoreApplication::translate(
        kLoginAlertContext, "Only China mobile phones are supported for now, we'll continue to add more regions.");
}

QString errorAlertTitle()
{
    //: Title of the sign-in screens' error alert.
    return QCoreApplication::translate(kLoginAlertContext, "Error");
}

}  // namespace Zarn
