/*
 * Gives the two ways a display target can fail to resolve their texts: an untranslated one naming
 * the case, with the display's name quoted, and a translated sentence for the user.
 */
#include "DisplayServiceError.h"

#include "ZarnKit/DebugDescription.h"

#include <QCoreApplication>

namespace ZarnKit {

QString DisplayServiceError::describe() const
{
    switch (case_) {
    case Case::displayDisconnected: return QStringLiteral("displayDisconnected(%1)").arg(DebugDescription::quoted(name_));
    case Case::noDisplays: return QStringLiteral("noDisplays");
    }
    // Reached only if case_ holds no listed enumerator; without a default label, compilers can
    // warn about an unhandled new case.
    return {};
}

QString DisplayServiceError::localizedDescription() const
{
    switch (case_) {
    case Case::displayDisconnected:
        //: %1 is the name of the display the user chose
        return QCoreApplication::translate("DisplayServiceError", "%1 is disconnected. Reconnect it or choose another display.")
            .arg(name_);
    case Case::noDisplays:
        return QCoreApplication::translate("DisplayServiceError", "No displays are currently available.");
    }
    return {};
}

}  // namespace ZarnKit
