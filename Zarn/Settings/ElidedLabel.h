#pragma once

#include <QLabel>

namespace Zarn {

// A one-line plain-text label that asks for its whole text but can be made
// as narrow as an ellipsis: given less room, it draws the text cut at the
// end with "…". `text()` stays the whole text. So a long text never widens
// the row that holds it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Zarn
