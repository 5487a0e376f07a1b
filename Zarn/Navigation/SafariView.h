#pragma once

#include "Platform/LinkOpener.h"

#include <QUrl>
#include <QWidget>

#include <memory>

namespace Zarn {

// Opens its address in the user's default browser each time it appears;
// itself a clear point. Only http and https leave the program.
class SafariView : public QWidget {
    Q_OBJECT
public:
    SafariView(QUrl url, std::shared_ptr<Platform::LinkOpener> linkOpener, QWidget* parent = nullptr);

    const QUrl& url() const { return url_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QUrl url_;
    std::shared_ptr<Platform::LinkOpener> linkOpener_;
};

}  // namespace Zarn
