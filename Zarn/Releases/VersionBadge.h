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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace Zarn
