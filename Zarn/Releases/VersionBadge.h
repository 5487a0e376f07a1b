#pragma once

#include <QWidget>

namespace Zarn {

// A version number in a rounded capsule: yellow text on a faint fill, edged
// by a yellow-to-orange gradient line, over a translucent backing.
class VersionBadge : public QWidget {
    Q_OBJECT
public:
    explicit VersionBadge(QString text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }

    // The dark scheme's system yellow and orange, which the release notes'
    // labels share.
    static QColor yellow() { return {0xff, 0xd6, 0x0a}; }
    static QColor orange() { return {0xff, 0x9f, 0x0a}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace Zarn
