#pragma once

#include "Platform/Cancellation.h"
#include "Platform/DesktopBackend.h"

#include <QList>
#include <QMap>
#include <QSet>

namespace ZarnTest {

// A desktop held in memory, for what the session's real desktops cannot be
// made to do: refuse a picture on one monitor, or fail to report one. Like a
// real backend it answers from the event loop and reads every set back.
class FakeDesktopBackend final : public Platform::DesktopBackend {
public:
    explicit FakeDesktopBackend(Scope scope = Scope::perScreen) : scope_(scope) {}

    struct Call {
        enum Operation { read, set } operation;
        Platform::DesktopScreen screen;
        QString filePath;      // of a set
        QVariantMap options;   // passed to a set
    };

    // By connector; under "" when one picture covers all screens.
    QMap<QString, Platform::DesktopPicture> pictures;
    // Connectors whose sets the desktop ignores (the read-back shows the old picture).
    QSet<QString> refusing;
    // Connectors whose picture cannot be read.
    QSet<QString> unreadable;
    // Files whose contents the desktop makes no picture of.
    QSet<QString> unreadablePictures;
    // A screen whose reads fail as a real backend's would: a desktop that
    // refuses it, is not running or did not answer.
    struct Failure {
        QString connector;
        QString text;
        QString cause;  // the text without the screen's name
        Platform::DesktopBackendError::Reach reach = Platform::DesktopBackendError::Reach::display;
    };
    QList<Failure> failures;
    QList<Call> calls;

    QString name() const override { return QStringLiteral("in-memory desktop"); }
    Scope scope() const override { return scope_; }

    QCoro::Task<Platform::DesktopPicture> currentPicture(Platform::DesktopScreen screen) override
    {
        calls.push_back({Call::read, screen, {}, {}});
        co_await Platform::sleepFor(std::chrono::milliseconds(0));
        for (const Failure& failure : failures)
            if (failure.connector == screen.connector) throw Platform::DesktopBackendError(failure.text, failure.cause, failure.reach);
        if (unreadable.contains(screen.connector))
            throw Platform::DesktopBackendError(QStringLiteral("The desktop does not report the picture of %1.").arg(screen.connector));
        co_return pictures.value(key(screen));
    }

    QCoro::Task<> setPicture(Platform::DesktopScreen screen, QString filePath, Platform::DesktopPicture current) override
    {
        calls.push_back({Call::set, screen, filePath, current.options});
        co_await Platform::sleepFor(std::chrono::milliseconds(0));
        if (unreadablePictures.contains(filePath))
            throw Platform::UnreadablePictureError(QStringLiteral("The picture file %1 cannot be read.").arg(filePath));
        if (!refusing.contains(screen.connector)) pictures[key(screen)] = {filePath, current.options};
        if (pictures.value(key(screen)).filePath != filePath)
            throw Platform::DesktopBackendError(QStringLiteral("%1 still shows its previous picture.").arg(screen.connector));
    }

    QStringList setConnectors() const { return connectorsOf(Call::set); }
    QStringList readConnectors() const { return connectorsOf(Call::read); }

private:
    QStringList connectorsOf(Call::Operation operation) const
    {
        QStringList connectors;
        for (const Call& call : calls)
            if (call.operation == operation) connectors << call.screen.connector;
        return connectors;
    }

    QString key(const Platform::DesktopScreen& screen) const
    {
        return scope_ == Scope::allScreens ? QString() : screen.connector;
    }

    Scope scope_;
};

}  // namespace ZarnTest
