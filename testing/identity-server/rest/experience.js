// The sign-in experience API ("/api/experience"), tied to the oidc-provider
// interaction named by the cookie that loading the sign-in address left.
import { completeInteraction, interactionUid } from '../interaction.js';
import { RestError, inUseCodes, profileKey, profileValue, testConnector } from './store.js';

const events = ['SignIn', 'Register', 'ForgotPassword'];
const identifierTypes = ['email', 'phone'];

function checkIdentifier(identifier) {
  if (!identifier || !identifierTypes.includes(identifier.type) || typeof identifier.value !== 'string' || identifier.value === '') {
    throw new RestError(400, 'guard.invalid_input', 'identifier must be {type: "email" | "phone", value}');
  }
}

function checkEvent(event) {
  if (!events.includes(event)) throw new RestError(400, 'guard.invalid_input', `unknown interaction event ${event}`);
  // Passwords do not exist here, so there is nothing to reset.
  if (event === 'ForgotPassword') throw new RestError(403, 'auth.forbidden', 'Forgot password is not enabled');
}

export class ExperienceApi {
  // Interaction uid -> { event, userId, profile, verificationIds }.
  states = new Map();

  constructor(store, provider) {
    this.store = store;
    this.provider = provider;
  }

  reset() { this.states.clear(); }

  async interaction(req) {
    const uid = interactionUid(req);
    const interaction = uid ? await this.provider().Interaction.find(uid) : undefined;
    if (!interaction) throw new RestError(404, 'session.not_found', 'The sign-in session was not found');
    return interaction;
  }

  state(interaction) {
    const state = this.states.get(interaction.uid);
    if (!state) throw new RestError(404, 'session.interaction_not_found', 'No sign-in experience interaction was started');
    return state;
  }

  record(interaction, id) {
    const record = this.store.record(id, { interactionUid: interaction.uid });
    if (!record) throw new RestError(404, 'session.verification_session_not_found', 'Verification record not found');
    return record;
  }

  // Answers [status, body] for one request under /api/experience.
  async handle(req, method, path, body) {
    const interaction = await this.interaction(req);
    const route = `${method} ${path}`;
    if (route === 'PUT /api/experience') {
      checkEvent(body.interactionEvent);
      this.states.set(interaction.uid, { event: body.interactionEvent, userId: undefined, profile: {} });
      return [204];
    }
    const state = this.state(interaction);
    if (route === 'PUT /api/experience/interaction-event') {
      checkEvent(body.interactionEvent);
      if (body.interactionEvent !== state.event) {
        // A new event starts over: no identified user, nothing staged.
        Object.assign(state, { event: body.interactionEvent, userId: undefined, profile: {} });
      }
      return [204];
    }
    if (route === 'GET /api/experience/interaction') {
      const answer = { interactionEvent: state.event, profile: state.profile };
      if (state.userId) answer.userId = state.userId;
      return [200, answer];
    }
    if (route === 'POST /api/experience/verification/verification-code') {
      checkIdentifier(body.identifier);
      if (!events.includes(body.interactionEvent)) throw new RestError(400, 'guard.invalid_input', 'interactionEvent is required');
      const record = this.store.createCodeRecord(body.identifier, { interactionUid: interaction.uid });
      return [200, { verificationId: record.id }];
    }
    if (route === 'POST /api/experience/verification/verification-code/verify') {
      checkIdentifier(body.identifier);
      const record = this.record(interaction, body.verificationId);
      this.store.verifyCode(record, body.identifier, body.code);
      return [200, { verificationId: record.id }];
    }
    const social = /^\/api\/experience\/verification\/social\/([^/]*)\/verify$/.exec(path);
    if (method === 'POST' && social) return this.verifySocial(interaction, decodeURIComponent(social[1]), body);
    if (route === 'POST /api/experience/identification') return this.identify(interaction, state, body);
    if (route === 'POST /api/experience/profile') return this.updateProfile(interaction, state, body);
    if (route === 'POST /api/experience/submit') return this.submit(state, interaction);
    throw new RestError(404, 'guard.not_found', 'Not found');
  }

  verifySocial(interaction, connectorId, body) {
    if (connectorId !== testConnector.id) throw new RestError(404, 'connector.not_found', `Connector ${connectorId} not found`);
    const data = body.connectorData;
    if (!data || typeof data !== 'object' || Array.isArray(data)) throw new RestError(400, 'guard.invalid_input', 'connectorData is required');
    const identity = this.store.socialCodes.get(data.code);
    if (!identity) throw new RestError(400, 'connector.invalid_auth_code', 'The connector did not accept the authorization code');
    if (body.verificationId !== undefined) {
      const record = this.record(interaction, body.verificationId);
      if (record.kind !== 'social') throw new RestError(400, 'session.verification_failed', 'Not a social verification');
      record.socialIdentity = identity;
      return [200, { verificationId: record.id }];
    }
    const record = this.store.createSocialRecord(identity, { interactionUid: interaction.uid });
    return [200, { verificationId: record.id }];
  }

  verifiedRecord(interaction, id) {
    const record = this.record(interaction, id);
    if (!this.store.isLive(record)) throw new RestError(400, 'session.verification_failed', 'The verification has not succeeded');
    return record;
  }

  identify(interaction, state, body) {
    if (state.event === 'ForgotPassword') throw new RestError(403, 'auth.forbidden', 'Forgot password is not enabled');
    if (typeof body.verificationId !== 'string') throw new RestError(400, 'guard.invalid_input', 'verificationId is required');
    const record = this.verifiedRecord(interaction, body.verificationId);
    if (state.event === 'SignIn') {
      const user = record.kind === 'code'
        ? this.store.userByIdentifier(record.identifier)
        : this.store.userBySocialIdentity(testConnector.target, record.socialIdentity.userId);
      if (!user) {
        throw record.kind === 'code'
          ? new RestError(404, 'user.user_not_exist', 'User does not exist')
          : new RestError(404, 'user.identity_not_exist', 'The social identity is not linked to any account');
      }
      if (user.suspended) throw new RestError(401, 'user.suspended', 'This account is suspended');
      state.userId = user.id;
      return [204];
    }
    // Register: the account is created now, from the verified identifier and
    // the staged profile; it needs an e-mail address or a telephone number.
    if (state.userId) return [204];
    const fields = { ...state.profile };
    if (record.kind === 'code') {
      fields[profileKey(record.identifier.type)] = profileValue(record.identifier);
    } else {
      if (this.store.userBySocialIdentity(testConnector.target, record.socialIdentity.userId)) {
        throw new RestError(422, 'user.identity_already_in_use', 'The social identity is linked to another account');
      }
      fields.identities = { [testConnector.target]: { userId: record.socialIdentity.userId, details: record.socialIdentity.details ?? {} } };
    }
    if (!fields.primaryEmail && !fields.primaryPhone) throw new RestError(422, 'user.missing_profile', 'An e-mail address or phone number is required');
    const user = this.store.addUser(fields);
    state.userId = user.id;
    state.profile = {};
    return [201];
  }

  updateProfile(interaction, state, body) {
    if (!identifierTypes.includes(body.type)) throw new RestError(400, 'guard.invalid_input', 'type must be "email" or "phone"');
    if (state.event === 'SignIn' && !state.userId) throw new RestError(404, 'session.identifier_not_found', 'The user is not identified');
    const record = this.verifiedRecord(interaction, body.verificationId);
    if (record.kind !== 'code' || record.identifier.type !== body.type) throw new RestError(400, 'session.verification_failed', 'The verification does not prove this identifier');
    const key = profileKey(body.type);
    const value = profileValue(record.identifier);
    if (this.store.userWith(key, value, state.userId)) throw new RestError(422, inUseCodes[key]);
    state.profile[key] = value;
    return [204];
  }

  async submit(state, interaction) {
    if (!state.userId) throw new RestError(404, 'session.identifier_not_found', 'The user is not identified');
    const user = this.store.users.get(state.userId);
    if (!user) throw new RestError(404, 'user.user_not_exist', 'User does not exist');
    for (const [key, value] of Object.entries(state.profile)) {
      if (this.store.userWith(key, value, user.id)) throw new RestError(422, inUseCodes[key]);
    }
    const [status, answer] = await completeInteraction(this.provider(), { interaction: interaction.uid, account: user.id });
    if (status !== 200) throw new RestError(400, 'session.invalid_interaction', answer.error);
    Object.assign(user, state.profile);
    this.states.delete(interaction.uid);
    return [200, answer];
  }
}
