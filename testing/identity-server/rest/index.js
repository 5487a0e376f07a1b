// The identity service's REST APIs beside OpenID Connect: the sign-in
// experience, account and verification APIs, with their test control routes
// ("/__test/api/..."). server.js hands every "/api/" request here.
import { AccountApi } from './account.js';
import { ExperienceApi } from './experience.js';
import { readBoundedBody } from '../body-limit.js';
import { RestError, Store, testConnector } from './store.js';

// Requests kept for GET /__test/api/requests, newest last.
const keptRequests = 100;

function send(res, status, body, contentType = 'application/json', extraHeaders = {}) {
  const bytes = body === undefined ? Buffer.alloc(0) : Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
  const headers = { 'content-length': bytes.length, 'cache-control': 'no-store', ...extraHeaders };
  if (bytes.length > 0) headers['content-type'] = contentType;
  res.writeHead(status, headers);
  res.end(bytes);
}

function parseJsonObject(bytes) {
  if (bytes.length === 0) return {};
  let body;
  try {
    body = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new RestError(400, 'guard.invalid_input', 'The body is not JSON');
  }
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new RestError(400, 'guard.invalid_input', 'The body must be a JSON object');
  return body;
}

// `state` keeps the users across runs (state.js); `onCodeSent` as Store takes it.
export function createRestApis({ provider, state, onCodeSent }) {
  const store = new Store({ keptUsers: state.users(), onCodeSent });
  const experience = new ExperienceApi(store, provider);
  const account = new AccountApi(store, provider);
  // Path -> { status, body (Buffer), contentType, times }.
  const faults = new Map();
  let requests = [];

  function reset() {
    store.reset();
    experience.reset();
    faults.clear();
    requests = [];
  }

  async function handle(req, res, url) {
    const bytes = await readBoundedBody(req);
    const path = url.pathname;
    let json = null;
    try { json = bytes.length ? JSON.parse(bytes.toString('utf8')) : null; } catch { /* kept as text */ }
    requests.push({ method: req.method, path, rawPath: req.url, headers: { ...req.headers }, body: bytes.toString('utf8'), json });
    if (requests.length > keptRequests) requests.shift();

    const fault = faults.get(path);
    if (fault) {
      if (fault.times > 0 && --fault.times === 0) faults.delete(path);
      return send(res, fault.status, fault.body, fault.contentType);
    }
    try {
      const body = parseJsonObject(bytes);
      const [status, answer] = path === '/api/experience' || path.startsWith('/api/experience/')
        ? await experience.handle(req, req.method, path, body)
        : await account.handle(req, req.method, path, body);
      if (req.method !== 'GET') state.saveUsers([...store.users.values()]);
      return send(res, status, answer);
    } catch (error) {
      if (!(error instanceof RestError)) throw error;
      const retryAfter = error.retryAfterSeconds ? { 'retry-after': String(error.retryAfterSeconds) } : {};
      return send(res, error.status, { code: error.code, message: error.message }, 'application/json', retryAfter);
    }
  }

  function faultBody(body) {
    if (typeof body.bodyBase64 === 'string') return Buffer.from(body.bodyBase64, 'base64');
    if (typeof body.bodyText === 'string') return Buffer.from(body.bodyText, 'utf8');
    if (body.body !== undefined) return Buffer.from(JSON.stringify(body.body));
    return Buffer.alloc(0);
  }

  // Answers a control route under /__test/api/, or returns false.
  function control(method, path, query, body) {
    const route = `${method} ${path}`;
    if (route === 'GET /__test/api/requests') return [200, requests];
    if (route === 'POST /__test/api/fault') {
      if (typeof body.path !== 'string' || !body.path.startsWith('/api/')) return [400, { error: 'path must start with /api/' }];
      const times = body.times ?? 1;
      if (times === 0) faults.delete(body.path);
      else faults.set(body.path, { status: body.status, body: faultBody(body), contentType: body.contentType ?? 'application/json', times });
      return [200, {}];
    }
    if (route === 'GET /__test/api/sent-codes') return [200, store.sentCodes];
    if (route === 'POST /__test/api/clock') {
      const advanceMs = body.advanceMs ?? 0;
      if (!Number.isFinite(advanceMs) || advanceMs < 0) return [400, { error: 'advanceMs must be a number of milliseconds' }];
      if (body.stop === true) store.clockStoppedAt ??= Date.now();
      store.clockOffsetMs += advanceMs;
      return [200, {}];
    }
    if (route === 'POST /__test/api/users') {
      try {
        return [200, store.profile(store.addUser(body))];
      } catch (error) {
        return [error.status ?? 400, { error: error.code ?? error.message }];
      }
    }
    if (route === 'GET /__test/api/users') {
      const user = store.users.get(query.get('id') ?? '');
      return user ? [200, { ...store.profile(user), suspended: user.suspended }] : [404, { error: 'no such user' }];
    }
    if (route === 'POST /__test/api/social-code') {
      if (typeof body.code !== 'string' || typeof body.userId !== 'string') return [400, { error: 'code and userId are required' }];
      store.socialCodes.set(body.code, { userId: body.userId, details: body.details ?? {} });
      return [200, { connectorId: testConnector.id, target: testConnector.target }];
    }
    return undefined;
  }

  return { handle, control, reset, claims: (id) => store.claims(id) };
}
