#pragma once

#include <QObject>
#include <QVariantAnimation>

namespace Zarn {

// A spring from rest towards a target: response 0.4 s, damping fraction 0.9
// (stiffness (2π ÷ response)², damping 4π × fraction ÷ response, unit mass).
// It runs until the remaining travel is a thousandth of the way, then lands
// exactly on the target and reports `finished`.
class ShadeSpring : public QObject {
    Q_OBJECT
public:
    static constexpr double kResponse = 0.4;
    static constexpr double kDampingFraction = 0.9;

    explicit ShadeSpring(QObject* parent = nullptr);

    // Starts from `from` towards `to`, replacing a running spring (which
    // then does not report `finished`).
    void start(double from, double to);
    void stop();
    bool isRunning() const;
    double target() const { return target_; }
    int durationMs() const;

    // The share of the way done after `seconds`, from rest.
    static double progress(double seconds);

signals:
    void valueChanged(double value);
    // The spring reached its target.
    void finished();

private:
    QVariantAnimation* animation_;
    double target_ = 0;
};

}  // namespace Zarn
