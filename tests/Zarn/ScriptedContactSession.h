#pragma once

#include "Zarn/Login/RequiredContactSession.h"

#include <QCoroSignal>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

// A contact-completion session that answers as the test says: every call is
// recorded; a queued failure is thrown by the next call; a held call waits
// until release(). Stands in where no WeChat hand-off can run.
class ScriptedContactSession final : public QObject, public Zarn::RequiredContactSession {
    Q_OBJECT
public:
    bool needsCompletionConfirmation() const override { return needsCompletion; }

    QCoro::Task<> requestVerificationCode(ZarnKit::AccountIdentifier identifier,
                                          Platform::CancellationToken token) override
    {
        requested.append(identifier);
        tokens.append(token);
        return answer();
    }
    QCoro::Task<> confirmVerificationCode(QString code, Platform::CancellationToken token) override
    {
        confirmed.append(code);
        tokens.append(token);
        return answer();
    }
    void cancel() override { ++cancels; }

    // The next call throws `failure` (after its hold, if any).
    void failNext(std::exception_ptr failure) { failures.append(std::move(failure)); }
    template <typename E>
    void failNext(E error)
    {
        failNext(std::make_exception_ptr(std::move(error)));
    }
    void holdNext() { holds = true; }
    void release() { emit released(); }

    bool needsCompletion = false;
    int cancels = 0;
    int held = 0;
    QList<ZarnKit::AccountIdentifier> requested;
    QList<QString> confirmed;
    QList<Platform::CancellationToken> tokens;

signals:
    void released();

private:
    QCoro::Task<> answer()
    {
        const bool hold = std::exchange(holds, false);
        const std::exception_ptr failure = failures.isEmpty() ? nullptr : failures.takeFirst();
        if (hold) {
            ++held;
            co_await qCoro(this, &ScriptedContactSession::released);
        }
        if (failure) std::rethrow_exception(failure);
    }

    bool holds = false;
    QList<std::exception_ptr> failures;
};
