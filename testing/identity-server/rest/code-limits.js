// How often one-time codes may be asked for and guessed, per identifier.
//
// Guessing: the first few wrong codes of an identifier in a row are answered
// at once; after that each further attempt waits a delay that doubles with
// every wrong code (from `firstDelayMs`, at most `longestDelayMs`). A right
// code, or an hour without a wrong one, starts the count afresh. An attempt
// before its time is refused without being checked and leaves the code usable,
// so whoever holds the right code gets in a minute later at the latest.
//
// Sending: an identifier is sent at most `codesPerIdentifier` codes a minute,
// and the service at most `codesPerService` codes a minute in all.
import { RestError } from './rest-error.js';

const codeLimits = {
  freeWrongCodes: 3,
  firstDelayMs: 1000,
  longestDelayMs: 60 * 1000,
  forgetWrongCodesAfterMs: 60 * 60 * 1000,
  codesPerIdentifier: 3,
  codesPerService: 30,
  sendWindowMs: 60 * 1000,
};

function tooSoon(code, what, waitMs) {
  const seconds = Math.max(1, Math.ceil(waitMs / 1000));
  const error = new RestError(429, code, `${what} Try again in ${seconds} ${seconds === 1 ? 'second' : 'seconds'}.`);
  error.retryAfterSeconds = seconds;
  return error;
}

export class CodeLimits {
  // Identifier key -> { wrong: count in a row, lastWrongAt }.
  #guesses = new Map();
  // Identifier key -> times codes were sent within the window; all of them.
  #sentTo = new Map();
  #sent = [];

  reset() {
    this.#guesses.clear();
    this.#sentTo.clear();
    this.#sent = [];
  }

  // Throws the refusal of a code attempt for `key` made at `now` before its time.
  checkAttempt(key, now) {
    const guesses = this.#guesses.get(key);
    if (!guesses) return;
    if (now - guesses.lastWrongAt >= codeLimits.forgetWrongCodesAfterMs) {
      this.#guesses.delete(key);
      return;
    }
    const delayed = guesses.wrong - codeLimits.freeWrongCodes;
    if (delayed < 0) return;
    const delayMs = Math.min(codeLimits.firstDelayMs * 2 ** delayed, codeLimits.longestDelayMs);
    const wait = guesses.lastWrongAt + delayMs - now;
    if (wait > 0) throw tooSoon('verification_code.too_many_attempts', 'Too many wrong codes.', wait);
  }

  wrongCode(key, now) {
    const guesses = this.#guesses.get(key) ?? { wrong: 0, lastWrongAt: now };
    guesses.wrong += 1;
    guesses.lastWrongAt = now;
    this.#guesses.set(key, guesses);
  }

  rightCode(key) { this.#guesses.delete(key); }

  // Counts a code sent to `key` at `now`, or throws the refusal when the
  // identifier or the service has had its codes for this minute.
  send(key, now) {
    const since = now - codeLimits.sendWindowMs;
    this.#sent = this.#sent.filter((time) => time > since);
    for (const [sentKey, times] of this.#sentTo) {
      const recent = times.filter((time) => time > since);
      if (recent.length > 0) this.#sentTo.set(sentKey, recent);
      else this.#sentTo.delete(sentKey);
    }
    const sentTo = this.#sentTo.get(key) ?? [];
    for (const [times, limit] of [[sentTo, codeLimits.codesPerIdentifier], [this.#sent, codeLimits.codesPerService]]) {
      if (times.length >= limit) {
        throw tooSoon('verification_code.too_many_requests', 'Too many codes requested.', times[0] - since);
      }
    }
    sentTo.push(now);
    this.#sent.push(now);
    this.#sentTo.set(key, sentTo);
  }
}
