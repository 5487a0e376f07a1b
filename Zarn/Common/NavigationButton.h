#pragma once

#include <QAbstractButton>
#include <QBrush>

#include <functional>

namespace Zarn {

// The label of a navigation button: the symbol, white, 14 pixels, medium,
// centred in 34 × 34. The background is accepted and not drawn.
class NavigationButtonContent {
public:
    static constexpr int kSide = 34;
    static constexpr int kSymbolSize = 14;

    NavigationButtonContent(QString symbol, QBrush background) : symbol_(std::move(symbol)), background_(std::move(background)) {}

    const QString& symbol() const { return symbol_; }
    const QBrush& background() const { return background_; }
    void paint(QPainter& painter, const QRectF& frame) const;

private:
    QString symbol_;
    QBrush background_;
};

// A round toolbar button with one symbol ("xmark" to close a screen...);
// each press calls the action once. The circle is the button's border shape,
// drawn in the surrounding palette's button colour.
class NavigationButton : public QAbstractButton {
    Q_OBJECT
public:
    NavigationButton(QString symbol, QBrush background, std::function<void()> action, QWidget* parent = nullptr);

    const NavigationButtonContent& content() const { return content_; }
    QSize sizeHint() const override { return {NavigationButtonContent::kSide, NavigationButtonContent::kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    NavigationButtonContent content_;
    std::function<void()> action_;
};

}  // namespace Zarn
