// Users, verification records and the codes the service "sends", in memory.
import crypto from 'node:crypto';

import { CodeLimits } from './code-limits.js';
import { RestError } from './rest-error.js';

export { RestError };

// A verification record stays usable this long (Logto's default window).
const recordLifetimeMs = 10 * 60 * 1000;
// Guessing a one-time code: a code is void after this many wrong attempts (an
// attempt at a void code reads as a wrong code); over all its codes an
// identifier's guesses are slowed down (code-limits.js).
const attemptsPerCode = 5;

export const testConnector = { id: 'zarn-test-social', target: 'wechat' };

// Seeded like the OpenID accounts of server.js; phone numbers are kept as the
// service keeps them: digits only, without the leading "+".
function seedUsers() {
  return [
    { id: 'alice', username: 'alice', name: 'Alice', primaryEmail: 'alice@example.test', primaryPhone: '15550100001' },
    { id: 'bob', username: 'bob', primaryPhone: '15550100002' },
  ];
}

// The service's code for a profile field whose value another user holds.
export const inUseCodes = {
  primaryEmail: 'user.email_already_in_use',
  primaryPhone: 'user.phone_already_in_use',
  username: 'user.username_already_in_use',
};

export function profileKey(type) {
  return type === 'email' ? 'primaryEmail' : 'primaryPhone';
}

// A verified identifier as a profile value: a telephone number in the
// international form ("+" and digits) is kept without its "+".
export function profileValue({ type, value }) {
  return type === 'phone' ? value.replace(/^\+/, '') : value;
}

// One identifier whatever its form: a telephone number with or without its
// "+", an address in any letter case.
function identifierKey(identifier) {
  return `${identifier.type}:${profileValue(identifier).toLowerCase()}`;
}

function newId(prefix) {
  return `${prefix}_${crypto.randomBytes(9).toString('base64url')}`;
}

export class Store {
  users = new Map();
  records = new Map();
  sentCodes = [];
  // Test-supplied data of the test social connector: authorization code -> identity.
  socialCodes = new Map();
  codeLimits = new CodeLimits();
  // Added to the clock of records, attempts and code limits (a test
  // control), which a test may also stop where it is.
  clockOffsetMs = 0;
  clockStoppedAt = undefined;

  // `keptUsers`: the users of an earlier run, in place of the seeded ones;
  // `onCodeSent(identifier, code)` hears of every code "sent".
  constructor({ keptUsers, onCodeSent } = {}) {
    this.onCodeSent = onCodeSent ?? (() => {});
    this.reset(keptUsers);
  }

  reset(keptUsers) {
    this.users.clear();
    for (const user of keptUsers ?? seedUsers()) this.users.set(user.id, { identities: {}, suspended: false, ...user });
    this.records.clear();
    this.sentCodes = [];
    this.socialCodes.clear();
    this.codeLimits.reset();
    this.clockOffsetMs = 0;
    this.clockStoppedAt = undefined;
  }

  now() { return (this.clockStoppedAt ?? Date.now()) + this.clockOffsetMs; }

  addUser(fields) {
    const id = fields.id ?? newId('user');
    const user = { identities: {}, suspended: false, ...fields, id };
    for (const key of Object.keys(inUseCodes)) {
      if (user[key] !== undefined && this.userWith(key, user[key], id)) throw new RestError(422, inUseCodes[key]);
    }
    this.users.set(id, user);
    return user;
  }

  userWith(key, value, exceptId) {
    for (const user of this.users.values()) {
      if (user.id !== exceptId && user[key] !== undefined && user[key] !== null && user[key] === value) return user;
    }
    return undefined;
  }

  userByIdentifier(identifier) {
    return this.userWith(profileKey(identifier.type), profileValue(identifier));
  }

  userBySocialIdentity(target, socialId) {
    for (const user of this.users.values()) {
      if (user.identities?.[target]?.userId === socialId) return user;
    }
    return undefined;
  }

  // The account API's view of a user.
  profile(user) {
    const result = { id: user.id };
    for (const key of ['username', 'primaryEmail', 'primaryPhone', 'name', 'avatar']) {
      if (user[key] !== undefined) result[key] = user[key];
    }
    result.identities = user.identities ?? {};
    result.hasPassword = false;
    return result;
  }

  // The OpenID claims server.js hands out for a known user.
  claims(id) {
    const user = this.users.get(id);
    if (!user) return undefined;
    return {
      name: user.name ?? undefined,
      email: user.primaryEmail ?? undefined,
      phone_number: user.primaryPhone ? `+${user.primaryPhone}` : undefined,
      username: user.username ?? undefined,
      picture: user.avatar ?? undefined,
      identities: user.identities ?? {},
    };
  }

  // A verification record with a one-time code, "sent" to the identifier.
  createCodeRecord(identifier, owner) {
    const now = this.now();
    this.codeLimits.send(identifierKey(identifier), now);
    const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
    const record = {
      id: newId('ver'),
      kind: 'code',
      identifier: { type: identifier.type, value: identifier.value },
      code,
      verified: false,
      expiresAt: new Date(now + recordLifetimeMs),
      failedAttempts: 0,
      ...owner,
    };
    this.records.set(record.id, record);
    this.sentCodes.push({ channel: owner.interactionUid ? 'experience' : 'verification', identifier: record.identifier, code, verificationId: record.id });
    this.onCodeSent(record.identifier, code);
    return record;
  }

  createSocialRecord(identity, owner) {
    const record = { id: newId('ver'), kind: 'social', verified: true, socialIdentity: identity, expiresAt: new Date(this.now() + recordLifetimeMs), ...owner };
    this.records.set(record.id, record);
    return record;
  }

  // A record that belongs to `owner` (same interaction, or same user).
  record(id, owner) {
    const record = typeof id === 'string' ? this.records.get(id) : undefined;
    if (!record) return undefined;
    for (const [key, value] of Object.entries(owner)) if (record[key] !== value) return undefined;
    return record;
  }

  // Checks a code against its record; the record becomes verified.
  verifyCode(record, identifier, code) {
    if (record.kind !== 'code') throw new RestError(400, 'verification_code.not_found', 'Not a verification code record');
    if (record.identifier.type !== identifier?.type || record.identifier.value !== identifier?.value) {
      throw new RestError(400, 'verification_code.identifier_mismatch', 'The identifier does not match the one the code was sent to');
    }
    const now = this.now();
    if (record.expiresAt.getTime() < now) throw new RestError(400, 'verification_code.expired', 'The code has expired');
    const key = identifierKey(record.identifier);
    this.codeLimits.checkAttempt(key, now);
    const spent = record.failedAttempts >= attemptsPerCode;
    if (spent || record.code !== code) {
      if (!spent) {
        record.failedAttempts += 1;
        this.codeLimits.wrongCode(key, now);
      }
      throw new RestError(400, 'verification_code.code_mismatch', 'Invalid verification code');
    }
    this.codeLimits.rightCode(key);
    record.verified = true;
  }

  isLive(record) {
    return record.verified && record.expiresAt.getTime() >= this.now();
  }
}
