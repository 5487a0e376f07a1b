// The account API ("/api/my-account") and the verification API
// ("/api/verifications"), for the signed-in user of a default-audience
// access token.
import { RestError, inUseCodes, profileKey, profileValue } from './store.js';

export class AccountApi {
  constructor(store, provider) {
    this.store = store;
    this.provider = provider;
  }

  // The user of the request's bearer token: an opaque token without audience
  // (tokens for a resource are refused), unexpired, of a grant that still exists.
  async user(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    const token = match ? await this.provider().AccessToken.find(match[1]) : undefined;
    const grant = token?.grantId ? await this.provider().Grant.find(token.grantId) : undefined;
    if (!token || token.aud !== undefined || !grant) throw new RestError(401, 'auth.unauthorized', 'Unauthorized');
    const user = this.store.users.get(token.accountId);
    if (!user) throw new RestError(401, 'auth.unauthorized', 'The account no longer exists');
    return user;
  }

  // The record named by "logto-verification-id": verified by this user, not
  // expired, for an identifier that was the user's own when it was verified.
  checkIdentityProof(req, user) {
    const id = req.headers['logto-verification-id'];
    const record = this.store.record(id, { userId: user.id });
    if (!record || !this.store.isLive(record) || !record.provesIdentity) {
      throw new RestError(401, 'verification_record.permission_denied', 'Permission denied, the verification record is invalid');
    }
  }

  checkNewIdentifier(user, type, value, recordId) {
    if (typeof value !== 'string' || value === '') throw new RestError(400, 'guard.invalid_input', `${type} is required`);
    const record = this.store.record(recordId, { userId: user.id });
    if (!record || record.kind !== 'code' || !this.store.isLive(record)
        || record.identifier.type !== type || record.identifier.value !== value) {
      throw new RestError(400, 'verification_record.not_found', 'The new identifier is not verified');
    }
    const key = profileKey(type);
    if (this.store.userWith(key, profileValue({ type, value }), user.id)) throw new RestError(422, inUseCodes[key]);
  }

  async handle(req, method, path, body) {
    const user = await this.user(req);
    const route = `${method} ${path}`;
    if (route === 'GET /api/my-account') return [200, this.store.profile(user)];
    if (route === 'PATCH /api/my-account') {
      for (const key of ['name', 'avatar', 'username']) {
        if (body[key] !== undefined && body[key] !== null && typeof body[key] !== 'string') {
          throw new RestError(400, 'guard.invalid_input', `${key} must be text`);
        }
      }
      if (typeof body.username === 'string' && this.store.userWith('username', body.username, user.id)) {
        throw new RestError(422, inUseCodes.username);
      }
      for (const key of ['name', 'avatar', 'username']) if (body[key] !== undefined) user[key] = body[key] ?? undefined;
      return [200, this.store.profile(user)];
    }
    const contact = /^\/api\/my-account\/primary-(email|phone)$/.exec(path);
    if (contact && (method === 'POST' || method === 'DELETE')) {
      const type = contact[1];
      this.checkIdentityProof(req, user);
      if (method === 'DELETE') {
        delete user[profileKey(type)];
        return [204];
      }
      this.checkNewIdentifier(user, type, body[type], body.newIdentifierVerificationRecordId);
      user[profileKey(type)] = profileValue({ type, value: body[type] });
      return [204];
    }
    if (route === 'POST /api/verifications/verification-code') {
      const identifier = body.identifier;
      if (!identifier || !['email', 'phone'].includes(identifier.type) || typeof identifier.value !== 'string') {
        throw new RestError(400, 'guard.invalid_input', 'identifier must be {type: "email" | "phone", value}');
      }
      const record = this.store.createCodeRecord(identifier, { userId: user.id });
      return [201, { verificationRecordId: record.id, expiresAt: record.expiresAt.toISOString() }];
    }
    if (route === 'POST /api/verifications/verification-code/verify') {
      const record = this.store.record(body.verificationId, { userId: user.id });
      if (!record) throw new RestError(404, 'verification_record.not_found', 'Verification record not found');
      this.store.verifyCode(record, body.identifier, body.code);
      record.provesIdentity = user[profileKey(record.identifier.type)] === profileValue(record.identifier);
      return [204];
    }
    throw new RestError(404, 'guard.not_found', 'Not found');
  }
}
