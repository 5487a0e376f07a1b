#include "SafariView.h"

namespace Zarn {

SafariView::SafariView(QUrl url, std::shared_ptr<Platform::LinkOpener> linkOpener, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), linkOpener_(std::move(linkOpener))
{
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SafariView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every appearance hands the address over again; only http and https pass.
    linkOpener_->open(url_);
}

}  // namespace Zarn

#include "moc_SafariView.cpp"
