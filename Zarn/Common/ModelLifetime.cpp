/*
 * Posts the cancellation to the event loop, or cancels at once when no application exists to run a
 * queued call.
 */
#include "ModelLifetime.h"

#include <QCoreApplication>

namespace Zarn {

ModelLifetime::~ModelLifetime()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        token_.cancel();
        return;
    }
    QMetaObject::invokeMethod(application, [token = token_] { token.cancel(); }, Qt::QueuedConnection);
}

}  // namespace Zarn
