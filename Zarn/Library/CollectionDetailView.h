#pragma once

#include "CollectionDetailState.h"

#include "Zarn/Navigation/ScreenContext.h"

#include <QUrl>
#include <QWidget>

namespace Zarn {

class CollectionDetailContentView;

// A collection's page over the shared detail layout. It loads on its first
// appearance only (coming back from a wallpaper loads nothing) and again on
// "Try again". A header link sends "open_collection_detail_link", then goes
// to the context's link opener (http and https only); a thumbnail opens the
// wallpaper's detail with the origin of this collection.
class CollectionDetailView : public QWidget {
    Q_OBJECT
public:
    // Takes `state` as its child.
    CollectionDetailView(CollectionDetailState* state, ScreenContext context, QWidget* parent = nullptr);

    CollectionDetailState& state() const { return *state_; }
    CollectionDetailContentView* content() const { return content_; }

    void openHeaderLink(const QUrl& url);
    void openWallpaper(const ZarnKit::ZarnCollectionWallpaper& wallpaper);

private:
    void render();

    CollectionDetailState* state_;
    ScreenContext context_;
    CollectionDetailContentView* content_;
};

}  // namespace Zarn
