/*
 * Gives each sign-in method its label and symbol, and filters a preferred method out of a list.
 */
#include "LoginProvider.h"

#include <QCoreApplication>

namespace Zarn {

QString title(LoginProvider provider)
{
    switch (provider) {
    case LoginProvider::phone: return QCoreApplication::translate("LoginProvider", "Phone");
    // Email leaves the switch for the return below, so every path returns a label.
    case LoginProvider::email: break;
    }
    return QCoreApplication::translate("LoginProvider", "Email");
}

QString symbolName(LoginProvider provider)
{
    return provider == LoginProvider::phone ? QStringLiteral("iphone") : QStringLiteral("envelope.fill");
}

QList<LoginProvider> otherProviders(LoginProvider preferred, const QList<LoginProvider>& providers)
{
    QList<LoginProvider> result;
    for (LoginProvider provider : providers) {
        // With `preferred` absent from the list, the whole list comes back.
        if (provider != preferred) result.append(provider);
    }
    return result;
}

}  // namespace Zarn
