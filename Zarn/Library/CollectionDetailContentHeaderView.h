#pragma once

#include "CollectionDetailHeader.h"

#include <QAbstractButton>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace ZarnKit {
class ImagePipeline;
}

namespace Zarn {

class MarkdownView;
class RemotePicture;
struct MarkdownTheme;

// One header link: its text (its address when it has none) on one line,
// truncated at the end, and a chevron, in white.
class HeaderLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    HeaderLinkButton(ZarnKit::ZarnCollectionHeaderLink link, QWidget* parent = nullptr);

    const ZarnKit::ZarnCollectionHeaderLink& link() const { return link_; }
    // The label as given: the text, else the address.
    QString label() const;
    // The address when it parses as a URL.
    std::optional<QUrl> url() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ZarnKit::ZarnCollectionHeaderLink link_;
};

// The author's picture in a 20 × 20 circle; nothing while it loads.
class AuthorAvatarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 20;

    AuthorAvatarView(QUrl url, QWidget* parent = nullptr, ZarnKit::ImagePipeline* pipeline = nullptr);
    const RemotePicture& picture() const { return *picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    RemotePicture* picture_;
};

// The header block of a detail page, texts shown as given:
// - the author row, description and links, when any of them is there;
// - the Markdown content (safe HTML, dark), when it is not blank.
// The author's name shows only where the author allows it. A click on a
// link whose address parses hands that URL to `handleHeaderLinkTapped`;
// links inside the Markdown go to `handleContentLinkTapped`.
class CollectionDetailContentHeaderView : public QWidget {
    Q_OBJECT
public:
    using LinkAction = std::function<void(const QUrl& url)>;

    CollectionDetailContentHeaderView(const CollectionDetailHeader& header, LinkAction handleHeaderLinkTapped,
                                      LinkAction handleContentLinkTapped, QWidget* parent = nullptr);

    // Made once per process: the Markdown view's document theme with body
    // text at 18 on no background, strong text bold.
    static const MarkdownTheme& theme();

    const CollectionDetailHeader& header() const { return header_; }
    // Null where that part is not shown.
    QWidget* informationStack() const { return information_; }
    QWidget* authorRow() const { return authorRow_; }
    AuthorAvatarView* avatar() const { return avatar_; }
    QLabel* authorName() const { return authorName_; }
    QLabel* descriptionLabel() const { return description_; }
    QList<HeaderLinkButton*> linkButtons() const { return links_; }
    MarkdownView* content() const { return content_; }

private:
    void buildInformation(QWidget* parent);

    const CollectionDetailHeader header_;
    const LinkAction handleHeaderLinkTapped_;
    QWidget* information_ = nullptr;
    QWidget* authorRow_ = nullptr;
    AuthorAvatarView* avatar_ = nullptr;
    QLabel* authorName_ = nullptr;
    QLabel* description_ = nullptr;
    QList<HeaderLinkButton*> links_;
    MarkdownView* content_ = nullptr;
};

}  // namespace Zarn
