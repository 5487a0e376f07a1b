#include "KeychainWarmUp.h"

#include "Keychain.h"
#include "StartUpWork.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <utility>

namespace Platform {

KeychainWarmUp::KeychainWarmUp()
{
    // A start that ends before the hold is released drops the work, and
    // with it the promise, which then ends as cancelled.
    auto opening = std::make_shared<QPromise<void>>();
    opening->start();
    opened_ = opening->future();
    runAfterStartUp([opening] { Keychain::defaultBackend()->prepare([opening] { opening->finish(); }); });
}

void KeychainWarmUp::whenWarm(QObject* context, std::chrono::milliseconds patience, std::function<void()> work) const
{
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    const auto runOnce = [pending] {
        if (const std::function<void()> next = std::exchange(*pending, nullptr)) next();
    };
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, runOnce] {
        watcher->deleteLater();
        runOnce();
    });
    watcher->setFuture(opened_);
    QTimer::singleShot(patience, context, runOnce);
}

}  // namespace Platform
