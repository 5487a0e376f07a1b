#pragma once

#include "TagDetailState.h"

#include "Zarn/Navigation/ScreenContext.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QUrl>
#include <QWidget>

namespace Zarn {

class CollectionDetailContentView;

// A tag's page over the shared detail layout. It loads every time it
// appears (first, and on each return, say from a wallpaper's detail) and on
// "Try again"; while a tag is on screen a reload keeps it there. A header
// link sends "open_tag_detail_link", then goes to the context's link opener
// (http and https only); a thumbnail opens the wallpaper's detail with the
// origin of this tag.
class TagDetailView : public QWidget {
    Q_OBJECT
public:
    using From = ZarnKit::ZarnAnalytics::ViewTagDetailFrom;

    // Takes `state` as its child.
    TagDetailView(From from, TagDetailState* state, ScreenContext context, QWidget* parent = nullptr);

    const From& from() const { return from_; }
    TagDetailState& state() const { return *state_; }
    CollectionDetailContentView* content() const { return content_; }

    void openHeaderLink(const QUrl& url);
    void openWallpaper(const TagDetailWallpaper& wallpaper);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    const From from_;
    TagDetailState* state_;
    ScreenContext context_;
    CollectionDetailContentView* content_;
};

}  // namespace Zarn
