/*
 * Draws an onboarding design at random in proportion to configured weights. candidates() pairs the
 * usable designs with their weights, scaleIfOverflowing() keeps the sum finite, and assign()
 * subtracts weights from a drawn number until it falls within one. The caller may pass its own
 * random source, which makes a draw repeatable.
 */
#include "OnboardingDesign.h"

#include <QRandomGenerator>

#include <cmath>
#include <utility>

namespace ZarnKit {

namespace {
using Candidates = QList<std::pair<OnboardingDesign, double>>;

Candidates candidates(const std::optional<QMap<QString, double>>& weights)
{
    Candidates result;
    if (weights) {
        // Walks the designs and not the map, so the draw order comes from assignable() and not
        // from the map's sorted keys.
        for (OnboardingDesign design : OnboardingDesigns::assignable()) {
            const auto found = weights->constFind(toRaw(design));
            if (found != weights->constEnd() && std::isfinite(*found) && *found > 0) result.push_back({design, *found});
        }
    }
    if (result.isEmpty()) {
        for (OnboardingDesign design : OnboardingDesigns::defaultSplit()) result.push_back({design, 1.0});
    }
    // Holds at least one entry, which list.last() in assign relies on.
    return result;
}

double total(const Candidates& list)
{
    double sum = 0;
    for (const auto& candidate : list) sum += candidate.second;
    return sum;
}

// Finite weights can still add up to infinity; dividing by the largest one
// brings every weight into (0, 1] and keeps the ratios.
void scaleIfOverflowing(Candidates& list)
{
    if (std::isfinite(total(list))) return;
    double largest = 0;
    for (const auto& candidate : list) largest = std::max(largest, candidate.second);
    // Two weights of 1e308 sum to infinity; both become 1 and the total 2.
    for (auto& candidate : list) candidate.second /= largest;
}
}  // namespace

QList<OnboardingDesign> OnboardingDesigns::allCases()
{
    const auto cases = kOnboardingDesignRawValues.allCases();
    return QList<OnboardingDesign>(cases.begin(), cases.end());
}

QList<OnboardingDesign> OnboardingDesigns::assignable() { return allCases(); }

QList<OnboardingDesign> OnboardingDesigns::defaultSplit() { return {OnboardingDesign::glass, OnboardingDesign::bento}; }

OnboardingDesign OnboardingDesigns::assign(const std::optional<QMap<QString, double>>& weights)
{
    return assign(weights, [](double upperBound) { return QRandomGenerator::global()->bounded(upperBound); });
}

OnboardingDesign OnboardingDesigns::assign(const std::optional<QMap<QString, double>>& weights,
                                           const OnboardingRandomSource& random)
{
    Candidates list = candidates(weights);
    scaleIfOverflowing(list);
    double number = random(total(list));
    for (const auto& [design, weight] : list) {
        // With glass at 3 and bento at 1, a draw of 3.5 passes glass, leaves 0.5 and lands on
        // bento.
        if (number < weight) return design;
        number -= weight;
    }
    // Reached only through rounding, or a number outside the range.
    return list.last().first;
}

}  // namespace ZarnKit
