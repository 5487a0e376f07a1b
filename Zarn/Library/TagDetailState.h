#pragma once

#include "CollectionDetailHeader.h"
#include "TagDetailWallpaper.h"

#include "Zarn/Common/ErrorView.h"

#include "ZarnKit/LegacyAPI/LegacyRecords.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace Zarn {

// One tag page's data from the legacy tag feed. The title is the route's
// name until the tag arrives, then the tag's. Main thread.
class TagDetailState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    TagDetailState(qint64 tagID, qint64 featureCount, QString name, QObject* parent = nullptr);

    qint64 tagID() const { return tagID_; }
    // The route's featured count, kept as given.
    qint64 featureCount() const { return featureCount_; }
    const QString& name() const { return name_; }
    const QList<TagDetailWallpaper>& wallpapers() const { return wallpapers_; }
    bool isLoading() const { return isLoading_; }
    std::optional<ErrorViewState> error() const { return error_; }
    // The last tag received.
    const std::optional<ZarnKit::Legacy::Tag>& tag() const { return tag_; }

    // The tag's header: none without a tag, or when it has no author, no
    // links and only blank description and content.
    std::optional<CollectionDetailHeader> header() const;
    static std::optional<CollectionDetailHeader> headerOf(const ZarnKit::Legacy::Tag& tag);

    // Starts a load and returns at once. Loads may overlap: each tag is
    // applied as it arrives, and the first answer clears `isLoading`.
    void refresh();

signals:
    void nameChanged(const QString& name);
    void wallpapersChanged();
    void isLoadingChanged(bool isLoading);
    void errorChanged();
    void tagChanged();

private:
    QCoro::Task<> load();
    void apply(ZarnKit::Legacy::Tag tag);
    void setName(QString name);
    void setWallpapers(QList<TagDetailWallpaper> wallpapers);
    void setIsLoading(bool isLoading);
    void setError(std::optional<ErrorViewState> error);

    const qint64 tagID_;
    const qint64 featureCount_;
    QString name_;
    QList<TagDetailWallpaper> wallpapers_;
    bool isLoading_ = false;
    std::optional<ErrorViewState> error_;
    std::optional<ZarnKit::Legacy::Tag> tag_;
};

}  // namespace Zarn
