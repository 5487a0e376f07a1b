/*
 * Puts a slow or stuck keychain backend behind a single worker thread, so that callers wait for a
 * limited time only. Calls enter a first-in, first-out queue, and the thread runs them one by one
 * on the wrapped backend. Changes are also noted in a pending map, which reads consult first, so
 * this process sees its own writes before the keychain has them. Waiting callers get results
 * through a shared Answer. Changes still pending at the program's end go to the spill file, and
 * the next start queues them before any other call.
 */
#include "KeychainWorker.h"

#include "KeychainSpill.h"
#include "Log/LogRegistry.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Platform {

namespace {

const QString kLogFile = QStringLiteral("KeychainWorker");

// What the worker thread and its callers share; it outlives both, since a
// call stuck in the keychain keeps the thread for the rest of the process.
struct WorkerState {
    // Set before the thread starts and not changed afterwards, so it is read without the mutex.
    std::shared_ptr<KeychainBackend> backend;
    std::mutex mutex;
    // Signalled both when work is queued and when a call ends: the thread waits for the first,
    // finishChanges() and the destructor for the second. Hence notify_all.
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    // Has a meaning only while `busy` is true.
    std::chrono::steady_clock::time_point callStarted;
    // Values written or removed (nullopt) whose call has not ended yet.
    struct Change {
        std::optional<QByteArray> value;
        bool isText = true;
    };
    // Holds the newest value for each item, even when several changes to it are queued.
    std::map<std::pair<QString, QString>, Change> pending;
    // How many queued or running changes each item has. With two writes to one item the count is
    // 2; the end of the first leaves 1 and the newer value stays visible, and the end of the
    // second removes the item from both maps.
    std::map<std::pair<QString, QString>, int> pendingCount;
    bool loggedOverdue = false;
    bool loggedLocked = false;
    // Once the program's end kept changes in the spill file.
    bool spilled = false;
};

void run(const std::shared_ptr<WorkerState>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return !state->queue.empty(); });
        auto work = std::move(state->queue.front());
        state->queue.pop_front();
        // Set under the same lock as the pop, so "queue empty and not busy" cannot be seen while a
        // call is between the two.
        state->busy = true;
        state->callStarted = std::chrono::steady_clock::now();
        // The call runs without the mutex, so others can queue work, read pending values and
        // notice an overdue call while it is stuck.
        lock.unlock();
        work();
        lock.lock();
        state->busy = false;
        state->changed.notify_all();
    }
}

class KeychainWorkerBackend : public KeychainBackend {
public:
    KeychainWorkerBackend(std::shared_ptr<KeychainBackend> backend, std::chrono::milliseconds answerTimeout,
                          QString spillPath)
        : state_(std::make_shared<WorkerState>()), answerTimeout_(answerTimeout), spillPath_(std::move(spillPath))
    {
        state_->backend = std::move(backend);
        // A detached thread that owns the libsecret calls, not a pool: a call
        // stuck in the keychain keeps it for good, and a pool would wait for
        // it when it goes.
        std::thread([state = state_] { run(state); }).detach();
        // Runs in the constructor, so the kept changes are in the queue before a caller can reach
        // this object.
        handOnSpilledChanges();
    }

    std::optional<QByteArray> read(const QString& service, const QString& key) override
    {
        {
            std::lock_guard lock(state_->mutex);
            const auto found = state_->pending.find({service, key});
            // Until the change has ended the keychain may still hold the old value. A pending
            // removal is returned as nullopt, the same as an absent item.
            if (found != state_->pending.end()) return found->second.value;
        }
        // Shared with the queued work, because the caller may give up at the time-out while the
        // work still has to write its result somewhere. The work captures its arguments by value
        // for the same reason.
        auto answer = std::make_shared<Answer<std::optional<QByteArray>>>();
        return await(answer, [backend = state_->backend, answer, service, key] {
            answer->run([&] { return backend->read(service, key); });
        });
    }

    void readWhenAnswering(const QString& service, const QString& key,
                           std::function<void(KeychainReading)> done) override
    {
        {
            std::unique_lock lock(state_->mutex);
            const auto found = state_->pending.find({service, key});
            if (found != state_->pending.end()) {
                KeychainReading reading{found->second.value, std::nullopt};
                // The mutex is not recursive, so it is released first: `done` may call back into
                // this backend. On this path `done` runs on the caller's thread.
                lock.unlock();
                done(std::move(reading));
                return;
            }
        }
        // No Answer and no time-out here: the work stays in the queue until the thread reaches it,
        // even while the keychain is overdue.
        enqueue([backend = state_->backend, service, key, done = std::move(done)] {
            backend->readWhenAnswering(service, key, done);
        });
    }

    ~KeychainWorkerBackend() override
    {
        // Writes left in the background reach the keychain before the process ends, if it answers.
        std::unique_lock lock(state_->mutex);
        // Work left over after this wait can still run, since the thread holds its own reference
        // to the state.
        state_->changed.wait_for(lock, answerTimeout_, [&] { return state_->queue.empty() && !state_->busy; });
    }

    // Returns true when the queue drained in time, or when only calls other than item changes were
    // left. Returns false when changes remain, even if they were saved to the spill file.
    bool finishChanges(std::chrono::milliseconds within) override
    {
        QList<KeychainSpillEntry> untaken;
        {
            std::unique_lock lock(state_->mutex);
            if (state_->changed.wait_for(lock, within, [&] { return state_->queue.empty() && !state_->busy; }))
                return true;
            // The change now running is still in the map, so it is kept too. Each item gives one
            // entry with its newest value.
            for (const auto& [item, change] : state_->pending)
                untaken.append({item.first, item.second, change.value, change.isText});
            // Set before the file is written and under the mutex, so that the clean-up queued by
            // handOnSpilledChanges() sees it and does not delete the new file.
            state_->spilled = true;
        }
        if (spillPath_.isEmpty() || untaken.isEmpty()) return untaken.isEmpty();
        if (const auto problem = KeychainSpill::save(spillPath_, untaken)) {
            logPlatformError(kLogFile, QStringLiteral("finishChanges"),
                             QStringLiteral("%1 keychain change(s) the keychain did not take are lost: %2 cannot be written (%3)")
                                 .arg(untaken.size())
                                 .arg(spillPath_, *problem));
            return false;
        }
        logPlatformRecord(LogFlag::warning, kLogFile, QStringLiteral("finishChanges"),
                          QStringLiteral("The keychain did not take %1 change(s) in time; kept them in %2 for the next start")
                              .arg(untaken.size())
                              .arg(spillPath_));
        return false;
    }

    void prepare(std::function<void()> ready) override
    {
        enqueue([backend = state_->backend, ready = std::move(ready)] { backend->prepare(ready); });
    }

    void write(const QString& service, const QString& key, const QByteArray& value, bool isText) override
    {
        change(service, key, value, isText, true);
    }

    void writeInBackground(const QString& service, const QString& key, const QByteArray& value, bool isText) override
    {
        change(service, key, value, isText, false);
    }

    void remove(const QString& service, const QString& key) override { change(service, key, std::nullopt, true, true); }

    void removeAll(const QString& service) override
    {
        {
            std::lock_guard lock(state_->mutex);
            // Entries are set to removed, not erased, because their queued changes still have to
            // count down. Writes queued earlier run before this removal, so reads already show the
            // state that will follow.
            for (auto& [item, change] : state_->pending)
                if (item.first == service) change.value = std::nullopt;
        }
        auto answer = std::make_shared<Answer<bool>>();
        // The work sits in the state's own queue; a strong reference back to the state would form
        // a cycle and keep both alive.
        awaitChange(answer, [backend = state_->backend, answer, service, state = std::weak_ptr(state_)] {
            answer->run([&] {
                backend->removeAll(service);
                return true;
            });
            if (const auto shared = state.lock()) noteFailure(*shared, answer->error);
        });
    }

private:
    // The result of one call, filled once by the worker thread. After a finished run exactly one
    // of `value` and `error` is set.
    template <typename T>
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> value;
        std::optional<KeychainError> error;

        template <typename F>
        void run(F&& call)
        {
            // The call runs before the mutex is taken. A waiter needs that mutex to return from
            // wait_for, so holding it during a stuck call would defeat the time-out.
            std::optional<T> result;
            std::optional<KeychainError> failure;
            try {
                result = call();
            } catch (const KeychainError& thrown) {
                failure = thrown;
            }
            std::lock_guard lock(mutex);
            value = std::move(result);
            error = std::move(failure);
            finished = true;
            done.notify_all();
        }
    };

    // Logs a locked keyring once for each worker, including for changes whose caller no longer
    // waits. It takes the state's mutex, so callers must not hold it.
    static void noteFailure(WorkerState& state, const std::optional<KeychainError>& error)
    {
        if (!error || !error->message().contains(QStringLiteral("locked"), Qt::CaseInsensitive)) return;
        {
            std::lock_guard lock(state.mutex);
            if (state.loggedLocked) return;
            state.loggedLocked = true;
        }
        logPlatformRecord(LogFlag::warning, kLogFile, QStringLiteral("write"),
                          QStringLiteral("The keyring is locked: ") + error->message());
    }

    // True when a call has run longer than the time-out: the keychain is not answering.
    bool overdue() const
    {
        // The caller must hold the state's mutex. With a time-out of 1000 ms, a call begun 400 ms
        // ago is not overdue, while one begun 1200 ms ago is.
        return state_->busy && std::chrono::steady_clock::now() - state_->callStarted >= answerTimeout_;
    }

    void enqueue(std::function<void()> work)
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        state_->changed.notify_all();
    }

    [[noreturn]] void notAnswering(const char* function)
    {
        bool first = false;
        {
            std::lock_guard lock(state_->mutex);
            // Only the first overdue read is logged, so a keychain that stays stuck does not fill
            // the log. The exception is thrown each time.
            first = !state_->loggedOverdue;
            state_->loggedOverdue = true;
        }
        if (first) {
            logPlatformRecord(LogFlag::warning, kLogFile, QString::fromLatin1(function),
                              QStringLiteral("The keychain does not answer; its calls wait in the background"));
        }
        throw KeychainError(QStringLiteral("The keychain did not answer in time"), KeychainError::Kind::notAnswered);
    }

    // Queues `work` and waits for `answer` within the time-out; true when it
    // came. While the keychain is overdue a read is dropped, a change queued.
    template <typename T>
    bool waitFor(const std::shared_ptr<Answer<T>>& answer, std::function<void()> work, bool isChange)
    {
        {
            std::lock_guard lock(state_->mutex);
            // Fails at once when the running call has already used up its time; otherwise each
            // caller would wait the full time-out behind it.
            if (overdue()) {
                if (isChange) {
                    // Pushed directly, because enqueue() would lock the mutex already held here.
                    state_->queue.push_back(std::move(work));
                    state_->changed.notify_all();
                }
                return false;
            }
        }
        enqueue(std::move(work));
        std::unique_lock lock(answer->mutex);
        // The time covers the calls queued ahead as well: with 1000 ms allowed, 700 ms of earlier
        // work and 400 ms for this call end in false, though neither call is overdue. The
        // predicate also catches an answer that came before the wait began.
        return answer->done.wait_for(lock, answerTimeout_, [&] { return answer->finished; });
    }

    template <typename T>
    T await(const std::shared_ptr<Answer<T>>& answer, std::function<void()> work)
    {
        // A read that was queued before timing out still runs later; its answer is then dropped.
        if (!waitFor(answer, std::move(work), false)) notAnswering("read");
        std::lock_guard lock(answer->mutex);
        if (answer->error) throw *answer->error;
        // Without an error the value is set, so it can be dereferenced; it is moved out because
        // this caller is its only reader.
        return std::move(*answer->value);
    }

    template <typename T>
    void awaitChange(const std::shared_ptr<Answer<T>>& answer, std::function<void()> work)
    {
        if (!waitFor(answer, std::move(work), true))
            throw KeychainError(QStringLiteral("The keychain did not answer in time; the change waits for it"),
                                KeychainError::Kind::notAnswered);
        std::lock_guard lock(answer->mutex);
        if (answer->error) throw *answer->error;
    }

    // A write (`value`) or removal (none) of one item; `wait`: within the time-out.
    std::shared_ptr<Answer<bool>> change(const QString& service, const QString& key, std::optional<QByteArray> value,
                                         bool isText, bool wait)
    {
        const std::pair item{service, key};
        {
            std::lock_guard lock(state_->mutex);
            // Noted before the work is queued, so reads see the change at once and the worker
            // finds a count to lower.
            state_->pending[item] = {value, isText};
            ++state_->pendingCount[item];
        }
        auto answer = std::make_shared<Answer<bool>>();
        auto work = [backend = state_->backend, answer, item, value, isText, state = std::weak_ptr(state_)] {
            answer->run([&] {
                if (value) backend->write(item.first, item.second, *value, isText);
                else backend->remove(item.first, item.second);
                // Answer stores a value and cannot hold void, so a change that went through is
                // recorded as true.
                return true;
            });
            const auto shared = state.lock();
            if (!shared) return;
            {
                std::lock_guard lock(shared->mutex);
                // Counted down after a failure too: a refused write stops being visible, and reads
                // go to the keychain again.
                if (--shared->pendingCount[item] == 0) {
                    shared->pendingCount.erase(item);
                    shared->pending.erase(item);
                }
            }
            // Called after the block above has released the mutex, which noteFailure() locks
            // itself.
            noteFailure(*shared, answer->error);
        };
        if (wait) {
            awaitChange(answer, std::move(work));
        } else {
            enqueue(std::move(work));
        }
        return answer;
    }

    // What an earlier run could not hand to the keychain goes to it first;
    // reads see it at once. The file goes once the keychain took all of it,
    // unless this run has kept newer changes there meanwhile.
    void handOnSpilledChanges()
    {
        if (spillPath_.isEmpty()) return;
        const QList<KeychainSpillEntry> spilled = KeychainSpill::load(spillPath_);
        if (spilled.isEmpty()) return;
        logPlatformRecord(LogFlag::info, kLogFile, QStringLiteral("start"),
                          QStringLiteral("Handing %1 keychain change(s) kept by an earlier run to the keychain").arg(spilled.size()));
        auto answers = std::make_shared<std::vector<std::shared_ptr<Answer<bool>>>>();
        // Queued without waiting, so a keychain that does not answer cannot hold up the
        // constructor.
        for (const KeychainSpillEntry& entry : spilled)
            answers->push_back(change(entry.service, entry.key, entry.value, entry.isText, false));
        // The queue keeps its order, so all the answers are finished by the time this runs.
        enqueue([answers, path = spillPath_, state = std::weak_ptr(state_)] {
            for (const auto& answer : *answers) {
                std::lock_guard lock(answer->mutex);
                // One failed change keeps the whole file, and the next start hands on all of its
                // entries again, including those already taken.
                if (answer->error) return;
            }
            const auto shared = state.lock();
            if (!shared) return;
            // Held across the check and the removal, so finishChanges() cannot set `spilled` and
            // write its file between them.
            std::lock_guard lock(shared->mutex);
            if (!shared->spilled) QFile::remove(path);
        });
    }

    std::shared_ptr<WorkerState> state_;
    std::chrono::milliseconds answerTimeout_;
    // When empty, nothing is loaded at the start or saved at the end.
    QString spillPath_;
};

}  // namespace

std::shared_ptr<KeychainBackend> makeKeychainWorker(std::shared_ptr<KeychainBackend> backend,
                                                    std::chrono::milliseconds answerTimeout, QString spillPath)
{
    return std::make_shared<KeychainWorkerBackend>(std::move(backend), answerTimeout, std::move(spillPath));
}

}  // namespace Platform
