#pragma once

#include "UpdateWindow.h"

#include "Platform/Updates/UpdateUserDriver.h"

#include <memory>

class QScrollArea;

namespace Platform {
class LinkOpener;
}

namespace Zarn {

class MarkdownView;

// A newer version: both versions, its release notes in the Markdown view (or
// why they could not be read), and the choice: Skip This Version, Remind Me
// Later (also a closed window), Install Update (the default). Links in the
// notes go through `links`.
class UpdateFoundWindow : public UpdateWindow {
    Q_OBJECT
public:
    UpdateFoundWindow(const Platform::UpdateOffer& offer, std::function<void(Platform::UpdateOfferChoice)> reply,
                      std::shared_ptr<Platform::LinkOpener> links, QWidget* parent = nullptr);

    // Null when the offer has no notes.
    MarkdownView* releaseNotes() const { return notes_; }

private:
    MarkdownView* notes_ = nullptr;
};

}  // namespace Zarn
