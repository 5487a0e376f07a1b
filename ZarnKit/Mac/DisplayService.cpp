#include "DisplayService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace ZarnKit {

namespace {

// Namespace of the name-based display ids. Never change it, nor the facts
// below: a changed id orphans every display the user has chosen.
const QUuid kDisplayIdNamespace(QStringLiteral("{D550695E-0B76-4523-91F9-5D05D0653F1F}"));

// A display's id is the name-based (version 5, SHA-1) UUID in the namespace
// above of the compact JSON array
//     [manufacturer, model, serial number]                     with a serial number,
//     [manufacturer, model, serial number = "", connector]     without one,
// the texts as QScreen reads them from the monitor's EDID and QScreen::name(),
// written upper-case in 8-4-4-4-12 groups. A monitor with a serial number keeps
// its id on any connector; two identical monitors without one are told apart
// by their connectors. A screen with none of these facts has no id.
std::optional<QString> displayId(const Platform::Screen& screen)
{
    QJsonArray facts{screen.manufacturer, screen.model, screen.serialNumber};
    if (screen.serialNumber.isEmpty()) {
        if (screen.connector.isEmpty() && screen.manufacturer.isEmpty() && screen.model.isEmpty()) return std::nullopt;
        facts.append(screen.connector);
    }
    const QByteArray name = QJsonDocument(facts).toJson(QJsonDocument::Compact);
    return QUuid::createUuidV5(kDisplayIdNamespace, name).toString(QUuid::WithoutBraces).toUpper();
}

// Rounded to the nearest integer, halves away from zero, and written without
// exponent or fraction (no cast, so any magnitude is safe).
QString roundedText(double value)
{
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

}  // namespace

DisplayService::DisplayService() : DisplayService(Platform::ScreenSource::system()) {}

DisplayService::DisplayService(const Platform::ScreenSource& screens) : screens_(&screens) {}

std::optional<DisplayDescriptor> DisplayService::descriptor(const Platform::Screen& screen)
{
    auto id = displayId(screen);
    if (!id) return std::nullopt;
    return DisplayDescriptor{*std::move(id), screen.model.isEmpty() ? screen.connector : screen.model};
}

QList<DisplayDescriptor> DisplayService::availableDisplays() const
{
    QList<DisplayDescriptor> result;
    for (const Platform::Screen& screen : screens_->screens()) {
        if (auto found = descriptor(screen)) result.push_back(*std::move(found));
    }
    return result;
}

QList<ResolvedDisplay> DisplayService::resolve(const DisplayTarget& target) const
{
    const std::vector<Platform::Screen> screens = screens_->screens();
    if (screens.empty()) throw DisplayServiceError::noDisplays();

    if (target.isMainDisplay()) {
        // The primary screen, whichever window has the focus.
        auto main = descriptor(screens.front());
        if (!main) throw DisplayServiceError::noDisplays();
        return {{*std::move(main), screens.front(), 0}};
    }

    const DisplayTarget::Display* chosen = target.displayPayload();
    QList<ResolvedDisplay> result;
    for (int index = 0; index < int(screens.size()); ++index) {
        const Platform::Screen& screen = screens[index];
        auto found = descriptor(screen);
        if (!found) continue;
        if (!chosen) {
            result.push_back({*std::move(found), screen, index});
        } else if (found->id == chosen->id) {
            // Carries the screen's current name, not the one stored in the target.
            return {{*std::move(found), screen, index}};
        }
    }
    if (chosen) throw DisplayServiceError::displayDisconnected(chosen->name);
    return result;
}

std::optional<QString> DisplayService::targetResolution(const DisplayTarget& target) const
{
    QList<ResolvedDisplay> resolved;
    try {
        resolved = resolve(target);
    } catch (const DisplayServiceError&) {
        return std::nullopt;
    }
    if (resolved.isEmpty()) return std::nullopt;
    return targetResolution(resolved.front().screen);
}

QString DisplayService::targetResolution(const Platform::Screen& screen)
{
    return targetResolution(screen.pixelSize());
}

QString DisplayService::targetResolution(QSizeF pixelSize)
{
    const double width = pixelSize.width();
    const double height = pixelSize.height();
    const double longEdge = std::max(width, height);
    const double shortEdge = std::min(width, height);
    // A zero edge divides to infinity, which leaves the scale at 1.
    const double scale = std::min({1.0, maxTargetLongEdge / longEdge, maxTargetShortEdge / shortEdge});
    return roundedText(width * scale) + QLatin1Char('x') + roundedText(height * scale);
}

}  // namespace ZarnKit
