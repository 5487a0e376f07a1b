/*
 * Keeps the latest settings request and signals each new one.
 */
#include "MacSettingsRouter.h"

namespace Zarn {

MacSettingsRouter& MacSettingsRouter::shared()
{
    // Never deleted, so references to it stay valid through exit.
    static auto* router = new MacSettingsRouter;
    return *router;
}

void MacSettingsRouter::post(ZarnKit::MacSettingsRoute route)
{
    m_request = Request{QUuid::createUuid(), route};
    emit requestChanged(*m_request);
}

}  // namespace Zarn

#include "moc_MacSettingsRouter.cpp"
