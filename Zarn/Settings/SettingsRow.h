#pragma once

#include "SettingsRowContent.h"

#include <QAbstractButton>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

namespace Zarn {

// A settings row: icon, stretched title and optional trailing detail as one
// button without a bezel. A click anywhere on it, the empty parts included,
// runs its action, and while it is held down the whole row is drawn at 0.65
// opacity.
class SettingsRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kIconSide = SettingsRowContent::kIconSide;
    static constexpr int kSpacing = SettingsRowContent::kSpacing;
    static constexpr qreal kPressedOpacity = 0.65;

    // Takes the three views (the detail may be null) as its children.
    SettingsRow(QWidget* icon, QWidget* title, QWidget* detail, std::function<void()> action, QWidget* parent = nullptr);
    // A `SettingsIcon` and the title as plain text.
    SettingsRow(const QString& systemSymbol, const QString& title, QWidget* detail, std::function<void()> action,
                QWidget* parent = nullptr);

    SettingsRowContent* content() const { return content_; }
    // The opacity the row is drawn at now.
    qreal contentOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    SettingsRowContent* content_ = nullptr;
    QGraphicsOpacityEffect* pressedLook_ = nullptr;
};

// The trailing detail of a row: the text as given (already localized) in the
// secondary colour, then a chevron when the row opens another pane. An empty
// text shows only the chevron, or nothing.
class SettingsRowDetail : public QWidget {
    Q_OBJECT
public:
    SettingsRowDetail(const QString& text, bool showsChevron, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLabel* textLabel() const { return text_; }
    // Null without a chevron.
    QLabel* chevron() const { return chevron_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QLabel* text_;
    QLabel* chevron_ = nullptr;
};

QWidget* settingsRowDetail(const QString& text, bool showsChevron, QWidget* parent = nullptr);

}  // namespace Zarn
