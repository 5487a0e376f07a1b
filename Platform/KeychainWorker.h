#pragma once

#include "Keychain.h"

#include <QString>

#include <chrono>

namespace Platform {

// Runs every call of `backend` on one thread of its own, in order, so that a
// keychain that never answers (a locked keyring waiting for a prompt) holds
// no caller. A read waits at most `answerTimeout` and then fails with a
// KeychainError; while a call is overdue later reads fail at once, until the
// keychain answers again. Writes and removals wait for their answer within
// the same time-out too, and are otherwise left queued (the caller gets a
// KeychainError of kind notAnswered): they run when the keychain answers, and
// reads of this process see them at once. readWhenAnswering() waits for no
// time-out: it runs after what was queued before it. The first
// overdue call and the first locked keyring are logged, once each.
// With a `spillPath`, finishChanges() keeps what the keychain has not taken
// in that file (KeychainSpill.h), and the worker hands it on at its start.
std::shared_ptr<KeychainBackend> makeKeychainWorker(std::shared_ptr<KeychainBackend> backend,
                                                    std::chrono::milliseconds answerTimeout, QString spillPath = {});

}  // namespace Platform
