/*
 * Answers requests for newer visual effects with what plain widgets can do. The availability
 * queries return false, and the shims hand back the wrapped widget, either untouched or after
 * passing through withBackground or withButtonStyle. Those two helpers make all the changes, in
 * place on the widget itself, so calls can be chained through the returned pointer.
 */
#include "Backport.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QAbstractButton>
#include <QWidget>

namespace Zarn {

ButtonStyle borderedProminentButtonStyle()
{
    // The colours are worked out when the style is applied, from that button's palette, and are
    // then fixed in its style sheet.
    return [](QAbstractButton& button) {
        const QColor accent = ZarnUI::color(ZarnUI::SystemColor::accent, button.palette());
        // darker(120) divides the colour's HSV value by 1.2, so 240 becomes 200 while pressed. The
        // disabled colour is written as HexArgb because the default name() leaves out the alpha.
        button.setStyleSheet(QStringLiteral("QAbstractButton { background: %1; color: white; border: none;"
                                            " border-radius: 6px; padding: 4px 12px; }"
                                            "QAbstractButton:pressed { background: %2; }"
                                            "QAbstractButton:disabled { background: %3; }")
                                 .arg(accent.name(), accent.darker(120).name(), ZarnUI::withOpacity(accent, 0.4).name(QColor::HexArgb)));
    };
}

// The version is not looked at: even 0.0.0 gives false.
bool Backport::isAvailable(OperatingSystemVersion) { return false; }

bool Backport::isImageGenerationAvailable() { return false; }

QWidget* Backport::withBackground(const QBrush& style) const
{
    // A null content is passed through, so wrapping one is harmless here.
    if (!content_) return content_;
    QPalette palette = content_->palette();
    palette.setBrush(QPalette::Window, style);
    content_->setPalette(palette);
    // A child widget does not normally paint its Window brush; without this the new background
    // would not show.
    content_->setAutoFillBackground(true);
    return content_;
}

QWidget* Backport::withButtonStyle(const ButtonStyle& style) const
{
    // Calling an empty std::function would throw, so a missing style leaves the buttons as they
    // are.
    if (!content_ || !style) return content_;
    // findChildren searches descendants only, at any depth, so the content itself is tested
    // separately.
    if (auto* button = qobject_cast<QAbstractButton*>(content_)) style(*button);
    for (QAbstractButton* button : content_->findChildren<QAbstractButton*>()) style(*button);
    return content_;
}

QWidget* Backport::contentTransition(BackDeployedContentTransition) const { return content_; }
QWidget* Backport::presentationSizingForm() const { return content_; }
QWidget* Backport::matchedTransitionSource(const QVariant&, const QString&) const { return content_; }
QWidget* Backport::imagePlaygroundSheet(bool, const std::function<void(QUrl)>&) const { return content_; }
QWidget* Backport::presentationBackground(const QBrush& style) const { return withBackground(style); }
QWidget* Backport::glassEffect(const BackportGlass&, const QPainterPath&) const { return content_; }
// Unlike the overload without a fallback, which changes nothing, this one repaints the widget's
// background.
QWidget* Backport::glassEffect(const BackportGlass&, const QPainterPath&, const QBrush& fallback) const { return withBackground(fallback); }
QWidget* Backport::glassEffectTransition(BackportGlassEffectTransition) const { return content_; }
QWidget* Backport::glassEffectID(const std::optional<QVariant>&, const QString&) const { return content_; }
QWidget* Backport::glassEffectContainer(std::optional<qreal>) const { return content_; }
QWidget* Backport::glassButtonStyle(const ButtonStyle& fallback) const { return withButtonStyle(fallback); }
// Takes no fallback from the caller; the bordered prominent style is built in.
QWidget* Backport::glassProminentButtonStyle() const { return withButtonStyle(borderedProminentButtonStyle()); }
QWidget* Backport::backgroundExtensionEffect() const { return content_; }
QWidget* Backport::scrollEdgeEffectStyle(std::optional<BackportScrollEdgeEffectStyle>, Qt::Edges) const { return content_; }
QWidget* Backport::scrollEdgeEffectHidden(bool, Qt::Edges) const { return content_; }
QWidget* Backport::symbolColorRenderingMode(std::optional<BackportSymbolColorRenderingMode>) const { return content_; }
QWidget* Backport::symbolVariableValueMode(std::optional<BackportSymbolVariableValueMode>) const { return content_; }

}  // namespace Zarn
