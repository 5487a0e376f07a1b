#pragma once

#include <QList>
#include <QString>

namespace Zarn {

// A sign-in method of the sign-in sheet.
enum class LoginProvider { email, phone };

// "Email" or "Phone": the method's button label, accessible name and tooltip.
QString title(LoginProvider provider);
// The symbol of the method's button.
QString symbolName(LoginProvider provider);
// The methods offered besides `preferred`, in the order of `providers`.
QList<LoginProvider> otherProviders(LoginProvider preferred, const QList<LoginProvider>& providers);

}  // namespace Zarn
