#pragma once

#include "UpdateWindow.h"

#include <QUrl>

namespace Zarn {

// This installation cannot replace itself: the reason, that nothing was
// changed, and, when the release has a web page, a button that asks for it
// (true); OK and a closed window answer false.
class CannotInstallHereWindow : public UpdateWindow {
    Q_OBJECT
public:
    CannotInstallHereWindow(const QString& reason, const QUrl& webPage, std::function<void(bool openPage)> reply,
                            QWidget* parent = nullptr);
};

}  // namespace Zarn
