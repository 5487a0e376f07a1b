#pragma once

#include <QLabel>

namespace Zarn {

// A one-line plain-text label that asks for its whole text but can be made
// as narrow as an ellipsis: given less room, it draws the text cut at the
// end with "…". `text()` stays the whole text. So a long text never widens
// the row that holds it. It may draw its palette's text colour at an
// opacity, so that it follows the window's palette wherever it stands.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    void setTextOpacity(qreal opacity);
    // The colour the text is drawn in.
    QColor textColor() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textOpacity_ = 1;
};

}  // namespace Zarn
