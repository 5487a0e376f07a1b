#pragma once

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace Zarn {

// Arguments of the shims, named so that screens can pass them everywhere.
class BackportGlass {
public:
    enum class Kind { tinted, interactive, tintedAndInteractive, regular, clear, identity };

    BackportGlass() : BackportGlass(Kind::regular, std::nullopt, false) {}

    static BackportGlass tinted(std::optional<QColor> color) { return {Kind::tinted, std::move(color), false}; }
    static BackportGlass interactive(bool isEnabled) { return {Kind::interactive, std::nullopt, isEnabled}; }
    static BackportGlass tintedAndInteractive(std::optional<QColor> color, bool isEnabled)
    {
        return {Kind::tintedAndInteractive, std::move(color), isEnabled};
    }
    static BackportGlass regular() { return {Kind::regular, std::nullopt, false}; }
    static BackportGlass clear() { return {Kind::clear, std::nullopt, false}; }
    static BackportGlass identity() { return {Kind::identity, std::nullopt, false}; }

    Kind kind() const { return kind_; }
    const std::optional<QColor>& color() const { return color_; }
    bool isEnabled() const { return isEnabled_; }

    // Same case and equal payload; two absent colours are equal.
    bool operator==(const BackportGlass&) const = default;

private:
    BackportGlass(Kind kind, std::optional<QColor> color, bool isEnabled) : kind_(kind), color_(std::move(color)), isEnabled_(isEnabled) {}
    Kind kind_;
    std::optional<QColor> color_;
    bool isEnabled_;
};

enum class BackportGlassEffectTransition { identity, materialize };
enum class BackportScrollEdgeEffectStyle { automatic, hard, soft };
enum class BackportSymbolColorRenderingMode { flat, gradient };
enum class BackportSymbolVariableValueMode { color, draw };
enum class BackDeployedContentTransition { identity, opacity, numericText };
enum class BackportTabBarMinimizeBehavior { automatic, onScrollDown, onScrollUp, never };

// A button style: what it does to one button.
using ButtonStyle = std::function<void(QAbstractButton&)>;
// The bordered prominent style: the accent colour behind white text.
ButtonStyle borderedProminentButtonStyle();

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// Lets a screen ask for effects of newer systems unconditionally. This
// desktop has none of them (glass, scroll-edge effects, symbol rendering
// modes, presentation sizing, matched transitions, image generation), so
// every shim takes the branch of an older system: the content unchanged, or
// the named fallback (a background, a button style). Each shim returns the
// content it wraps.
class Backport {
public:
    explicit Backport(QWidget* content) : content_(content) {}

    QWidget* content() const { return content_; }

    // Whether the running system is at least `version` for the newer
    // effects: never here.
    static bool isAvailable(OperatingSystemVersion version);
    // Whether the image-generation sheet can be offered: never here.
    static bool isImageGenerationAvailable();

    // Content transitions are the one effect every system has; a widget
    // changes its content at once.
    QWidget* contentTransition(BackDeployedContentTransition transition) const;
    QWidget* presentationSizingForm() const;
    QWidget* matchedTransitionSource(const QVariant& id, const QString& namespaceId) const;
    // No sheet is shown and `onCompletion` never runs.
    QWidget* imagePlaygroundSheet(bool isPresented, const std::function<void(QUrl)>& onCompletion) const;
    // Older systems take the given background.
    QWidget* presentationBackground(const QBrush& style) const;
    QWidget* glassEffect(const BackportGlass& glass, const QPainterPath& shape) const;
    // The fallback style fills the background; the shape is not used.
    QWidget* glassEffect(const BackportGlass& glass, const QPainterPath& shape, const QBrush& fallback) const;
    QWidget* glassEffectTransition(BackportGlassEffectTransition transition) const;
    QWidget* glassEffectID(const std::optional<QVariant>& id, const QString& namespaceId) const;
    QWidget* glassEffectContainer(std::optional<qreal> spacing) const;
    // The fallback style, on the content if it is a button and on every button inside it.
    QWidget* glassButtonStyle(const ButtonStyle& fallback) const;
    QWidget* glassProminentButtonStyle() const;
    QWidget* backgroundExtensionEffect() const;
    QWidget* scrollEdgeEffectStyle(std::optional<BackportScrollEdgeEffectStyle> style, Qt::Edges edges) const;
    QWidget* scrollEdgeEffectHidden(bool hidden, Qt::Edges edges) const;
    QWidget* symbolColorRenderingMode(std::optional<BackportSymbolColorRenderingMode> mode) const;
    QWidget* symbolVariableValueMode(std::optional<BackportSymbolVariableValueMode> mode) const;

private:
    QWidget* withBackground(const QBrush& style) const;
    QWidget* withButtonStyle(const ButtonStyle& style) const;

    QWidget* content_;
};

}  // namespace Zarn
