// Local OpenID Connect service for the tests and for local runs. See README.md.
import crypto from 'node:crypto';
import http from 'node:http';
import process from 'node:process';
import { parseArgs } from 'node:util';

import Provider from 'oidc-provider';

import { codeLine } from './code-line.js';
import { createRestApis } from './rest/index.js';
import { FolderState, NoState } from './state.js';
import { terminalText } from './terminal-text.js';
import { BodyTooLarge, declaresTooLarge, readBoundedBody } from './body-limit.js';
import { completeInteraction, installInteractionCookie, interactionUid } from './interaction.js';

const { values: options } = parseArgs({
  options: {
    'for-tests': { type: 'boolean', default: false },
    'state-dir': { type: 'string' },
    'print-codes': { type: 'boolean', default: false },
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '0' },
    'client-id': { type: 'string', default: process.env.ZARN_IDENTITY_CLIENT_ID || 'zarnlocaltestclient01' },
    resource: { type: 'string', default: process.env.ZARN_IDENTITY_RESOURCE || 'http://127.0.0.1/zarn-api' },
  },
});

const forTests = options['for-tests'];
const state = options['state-dir'] ? new FolderState(options['state-dir']) : new NoState();
const clientId = options['client-id'];
const contentResource = options.resource;
const allScopes = ['openid', 'offline_access', 'profile', 'email', 'phone', 'roles', 'custom_data', 'identities'];
const defaultAccessTokenLifetime = 3600;

const accounts = new Map([
  ['alice', { name: 'Alice', email: 'alice@example.test', phone_number: '+15550100001' }],
  ['bob', { phone_number: '+15550100002' }],
]);

// The experience, account and verification APIs and their users (rest/).
let oidcProvider;
const rest = createRestApis({
  provider: () => oidcProvider,
  state,
  // On standard error: standard output carries only the line that says where the service listens.
  onCodeSent: options['print-codes'] ? (identifier, code) => console.error(codeLine(identifier, code)) : undefined,
});

function accountClaims(id) {
  const known = rest.claims(id) ?? accounts.get(id) ?? {};
  return {
    sub: id,
    username: known.username ?? id,
    name: known.name ?? null,
    picture: known.picture ?? null,
    email: known.email ?? null,
    email_verified: Boolean(known.email),
    phone_number: known.phone_number ?? null,
    phone_number_verified: Boolean(known.phone_number),
    roles: [],
    custom_data: {},
    identities: known.identities ?? {},
  };
}

// Names of the endpoints for counts and faults, by request path.
function endpointName(path) {
  if (path === '/oidc/.well-known/openid-configuration') return 'discovery';
  if (path === '/oidc/auth') return 'authorization';
  if (path.startsWith('/oidc/auth/') || path.startsWith('/interaction/')) return 'interaction';
  if (path === '/oidc/token') return 'token';
  if (path === '/oidc/token/revocation') return 'revocation';
  if (path === '/oidc/me') return 'userinfo';
  if (path === '/oidc/jwks') return 'jwks';
  if (path.startsWith('/oidc/session/end')) return 'end_session';
  if (path === '/callback/default') return 'callback';
  if (path === '/__test/app-redirect') return 'app_redirect';
  return undefined;
}
const endpointNames = ['discovery', 'authorization', 'interaction', 'token', 'revocation', 'userinfo', 'jwks',
  'end_session', 'callback', 'app_redirect'];

const control = {
  faults: new Map(),
  counts: new Map(),
  accessTokenLifetime: defaultAccessTokenLifetime,
  reset() {
    this.faults.clear();
    this.counts.clear();
    this.accessTokenLifetime = defaultAccessTokenLifetime;
  },
};

// Requests this server makes to itself for a test sign-in carry this header;
// they are neither counted nor faulted.
const internalSecret = crypto.randomBytes(24).toString('hex');
// One-time login tickets of test sign-ins: ticket -> account.
const loginTickets = new Map();

function signingKey() {
  const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  return { ...privateKey.export({ format: 'jwk' }), kid: crypto.randomBytes(8).toString('hex'), alg: 'RS256', use: 'sig' };
}

function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), 'cache-control': 'no-store', ...headers });
  res.end(text);
}

function sendText(res, status, text) {
  res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// A 200 whose JSON body never ends: one byte each `intervalMs` until the client goes.
function trickle(res, intervalMs) {
  res.writeHead(200, { 'content-type': 'application/json', 'content-length': 1000000, 'cache-control': 'no-store' });
  const timer = setInterval(() => { res.write(' '); }, intervalMs);
  res.on('close', () => { clearInterval(timer); });
}

async function readJson(req) {
  const text = (await readBoundedBody(req)).toString('utf8');
  if (!text) return {};
  const body = JSON.parse(text);
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new Error('body must be a JSON object');
  return body;
}

// The refusal of a body over the bound, in the error shape of the route. The
// connection then closes: its sending side at once, the whole of it a moment
// later, so that a client still sending reads the answer before the
// connection is reset; what arrives meanwhile is dropped unread.
const lingerAfterRefusalMs = 2000;

function refuseTooLarge(res, path) {
  const { message } = new BodyTooLarge();
  let answer = { error: message };
  if (path.startsWith('/api/')) answer = { code: 'guard.request_too_large', message };
  else if (path.startsWith('/oidc/')) answer = { error: 'invalid_request', error_description: message };
  const { socket } = res;
  res.on('finish', () => {
    socket.end();
    setTimeout(() => { socket.destroy(); }, lingerAfterRefusalMs).unref();
  });
  sendJson(res, 413, answer);
}

function isLoopback(address) {
  return address === '::1' || /^(::ffff:)?127\./.test(address ?? '');
}

function pkcePair() {
  const verifier = crypto.randomBytes(32).toString('base64url');
  const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');
  return { verifier, challenge };
}

// A tiny cookie jar for the server's own requests to itself.
class CookieJar {
  #cookies = new Map();
  take(response) {
    for (const line of response.headers.getSetCookie()) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      const name = pair.slice(0, at).trim();
      const value = pair.slice(at + 1).trim();
      if (/expires=Thu, 01 Jan 1970/i.test(line) || value === '') this.#cookies.delete(name);
      else this.#cookies.set(name, value);
    }
  }
  header() {
    return [...this.#cookies].map(([name, value]) => `${name}=${value}`).join('; ');
  }
}

async function main() {
  let provider;
  let baseUrl;

  const serve = (req, res) => {
    handle(req, res).catch((error) => {
      if (error instanceof BodyTooLarge && !res.headersSent) return refuseTooLarge(res, req.url);
      console.error(`Identity server: request failed: ${terminalText(error.message)}`);
      if (!res.headersSent) sendJson(res, 500, { error: 'server_error' });
      else res.destroy();
    });
  };
  const server = http.createServer(serve);
  // A client that waits for "100 Continue" before sending a body too large
  // hears the refusal instead, and sends nothing.
  server.on('checkContinue', (req, res) => {
    if (declaresTooLarge(req)) return refuseTooLarge(res, new URL(req.url, 'http://localhost').pathname);
    res.writeContinue();
    return serve(req, res);
  });

  async function handle(req, res) {
    const url = new URL(req.url, baseUrl);
    const path = url.pathname;
    const internal = req.headers['x-zarn-internal'] === internalSecret;
    if (declaresTooLarge(req)) return refuseTooLarge(res, path);

    if (path.startsWith('/__test/') && path !== '/__test/app-redirect') {
      if (!forTests || !isLoopback(req.socket.remoteAddress)) return sendText(res, 404, 'Not found');
      return controlRoute(req, res, path);
    }

    const name = endpointName(path);
    if (name && !internal) {
      control.counts.set(name, (control.counts.get(name) ?? 0) + 1);
      const fault = control.faults.get(name);
      if (fault) {
        if (fault.times > 0 && --fault.times === 0) control.faults.delete(name);
        if (fault.delayMs > 0) await new Promise((resolve) => { setTimeout(resolve, fault.delayMs); });
        if (fault.trickleMs > 0) return trickle(res, fault.trickleMs);
        if (fault.status > 0) return sendJson(res, fault.status, fault.body);
      }
    }

    if (path === '/callback/default') return sendText(res, 200, 'Sign-in finished. You can close this page.');
    if (path === '/__test/app-redirect') {
      if (!forTests || !isLoopback(req.socket.remoteAddress)) return sendText(res, 404, 'Not found');
      const to = url.searchParams.get('to') ?? '';
      if (!/^zarn:/i.test(to)) return sendText(res, 400, 'to must be a zarn: URL');
      res.writeHead(302, { location: to, 'content-length': 0 });
      return res.end();
    }
    if (path.startsWith('/interaction/')) return interaction(req, res, url);
    if (path.startsWith('/api/')) return rest.handle(req, res, url);
    if (path === '/oidc' || path.startsWith('/oidc/')) {
      // Mounted below /oidc: the provider derives its mount path from originalUrl.
      req.originalUrl = req.url;
      req.url = req.url.slice('/oidc'.length) || '/';
      return provider.callback()(req, res);
    }
    return sendText(res, 404, 'Not found');
  }

  async function interaction(req, res, url) {
    const details = await provider.interactionDetails(req, res);
    const { prompt, params, session } = details;
    if (prompt.name === 'login') {
      const ticket = url.searchParams.get('test_login');
      const account = ticket ? loginTickets.get(ticket) : undefined;
      if (!account) return sendText(res, 200, 'Sign in through the sign-in experience.');
      loginTickets.delete(ticket);
      return provider.interactionFinished(req, res, { login: { accountId: account } }, { mergeWithLastSubmission: false });
    }
    if (prompt.name === 'consent') {
      // The application is first-party: everything it asks for is granted.
      const grant = details.grantId
        ? await provider.Grant.find(details.grantId)
        : new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
      const { missingOIDCScope, missingOIDCClaims, missingResourceScopes } = prompt.details;
      if (missingOIDCScope) grant.addOIDCScope(missingOIDCScope.join(' '));
      if (missingOIDCClaims) grant.addOIDCClaims(missingOIDCClaims);
      for (const [indicator, scopes] of Object.entries(missingResourceScopes ?? {})) {
        grant.addResourceScope(indicator, scopes.join(' '));
      }
      for (const indicator of [params.resource ?? []].flat()) {
        if (!grant.resources?.[indicator]) grant.addResourceScope(indicator, '');
      }
      const grantId = await grant.save();
      return provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
    }
    return sendText(res, 400, `Unexpected prompt ${prompt.name}`);
  }

  async function controlRoute(req, res, path) {
    let body;
    try {
      body = req.method === 'POST' ? await readJson(req) : {};
    } catch (error) {
      if (error instanceof BodyTooLarge) throw error;
      return sendJson(res, 400, { error: error.message });
    }
    const route = `${req.method} ${path}`;
    if (route === 'POST /__test/reset') {
      control.reset();
      rest.reset();
      return sendJson(res, 200, {});
    }
    if (route === 'POST /__test/fault') {
      if (!endpointNames.includes(body.endpoint)) return sendJson(res, 400, { error: `unknown endpoint ${body.endpoint}` });
      const times = body.times ?? 1;
      if (times === 0) {
        control.faults.delete(body.endpoint);
      } else {
        control.faults.set(body.endpoint, {
          status: body.status ?? 0,
          delayMs: body.delayMs ?? 0,
          trickleMs: body.trickleMs ?? 0,
          times,
          body: body.body ?? { error: 'server_error', error_description: 'Injected fault' },
        });
      }
      return sendJson(res, 200, {});
    }
    if (route === 'POST /__test/complete-interaction') return sendJson(res, ...await completeInteraction(provider, body));
    if (route === 'GET /__test/interaction') return sendJson(res, 200, { interaction: interactionUid(req) ?? null });
    if (route === 'POST /__test/access-token-lifetime') {
      if (!Number.isSafeInteger(body.seconds) || body.seconds <= 0) return sendJson(res, 400, { error: 'seconds must be a positive integer' });
      control.accessTokenLifetime = body.seconds;
      return sendJson(res, 200, {});
    }
    if (route === 'GET /__test/requests') {
      return sendJson(res, 200, Object.fromEntries(endpointNames.map((name) => [name, control.counts.get(name) ?? 0])));
    }
    if (route === 'POST /__test/sign-in') {
      if (typeof body.account !== 'string' || body.account === '') return sendJson(res, 400, { error: 'account must be a non-empty string' });
      try {
        return sendJson(res, 200, await testSignIn(body));
      } catch (error) {
        return sendJson(res, 500, { error: error.message });
      }
    }
    const answer = rest.control(req.method, path, new URL(req.url, baseUrl).searchParams, body);
    if (answer) return sendJson(res, answer[0], answer[1]);
    return sendText(res, 404, 'Not found');
  }

  // The authorization-code flow with PKCE, as a native client runs it, against
  // this server itself.
  async function testSignIn({ account, scope, resource }) {
    const jar = new CookieJar();
    const headers = () => ({ 'x-zarn-internal': internalSecret, cookie: jar.header() });
    const redirectUri = `${baseUrl}/callback/default`;
    const { verifier, challenge } = pkcePair();
    const state = crypto.randomBytes(16).toString('base64url');
    const ticket = crypto.randomBytes(24).toString('base64url');
    loginTickets.set(ticket, account);

    try {
      const authorization = new URL(`${baseUrl}/oidc/auth`);
      const query = {
        client_id: clientId,
        redirect_uri: redirectUri,
        response_type: 'code',
        scope: scope ?? allScopes.join(' '),
        state,
        code_challenge: challenge,
        code_challenge_method: 'S256',
        prompt: 'consent',
      };
      for (const [key, value] of Object.entries(query)) authorization.searchParams.set(key, value);
      authorization.searchParams.append('resource', contentResource);
      if (resource && resource !== contentResource) authorization.searchParams.append('resource', resource);

      let next = authorization;
      let callback;
      for (let hop = 0; hop < 10 && !callback; hop += 1) {
        if (next.pathname.startsWith('/interaction/') && !next.searchParams.has('test_login')) {
          next.searchParams.set('test_login', ticket);
        }
        const response = await fetch(next, { redirect: 'manual', headers: headers() });
        jar.take(response);
        const location = response.headers.get('location');
        if (response.status < 300 || response.status >= 400 || !location) {
          throw new Error(`sign-in stopped at ${next.pathname} with status ${response.status}`);
        }
        next = new URL(location, next);
        if (next.href.startsWith(redirectUri)) callback = next;
      }
      if (!callback) throw new Error('sign-in did not reach the redirect URI');
      if (callback.searchParams.get('error')) throw new Error(`sign-in failed: ${callback.searchParams.get('error')}`);
      if (callback.searchParams.get('state') !== state) throw new Error('sign-in returned another state');

      const form = new URLSearchParams({
        grant_type: 'authorization_code',
        code: callback.searchParams.get('code') ?? '',
        code_verifier: verifier,
        client_id: clientId,
        redirect_uri: redirectUri,
      });
      if (resource) form.append('resource', resource);
      const response = await fetch(`${baseUrl}/oidc/token`, {
        method: 'POST',
        headers: { ...headers(), 'content-type': 'application/x-www-form-urlencoded' },
        body: form,
      });
      const tokens = await response.json();
      if (!response.ok) throw new Error(`code exchange failed: ${tokens.error ?? response.status}`);
      return tokens;
    } finally {
      loginTickets.delete(ticket);
    }
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(Number(options.port), options.host, resolve);
  });
  const { port } = server.address();
  const host = options.host.includes(':') ? `[${options.host}]` : options.host;
  baseUrl = `http://${host}:${port}`;

  const resourceServerInfo = () => ({
    scope: '',
    audience: contentResource,
    accessTokenTTL: control.accessTokenLifetime,
    accessTokenFormat: 'jwt',
    jwt: { sign: { alg: 'RS256' } },
  });

  const adapter = state.adapter();
  provider = new Provider(`${baseUrl}/oidc`, {
    clients: [{
      client_id: clientId,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      redirect_uris: [`${baseUrl}/callback/default`],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    jwks: { keys: [state.signingKey(signingKey)] },
    ...(adapter && { adapter }),
    cookies: {
      keys: state.cookieKeys(),
      // The interaction cookie reaches every path, so that the sign-in
      // experience API beside the interaction pages sees it.
      short: { httpOnly: true, sameSite: 'lax', path: '/' },
    },
    findAccount: async (_ctx, id) => ({ accountId: id, claims: async () => accountClaims(id) }),
    claims: {
      openid: ['sub'],
      profile: ['name', 'picture', 'username'],
      email: ['email', 'email_verified'],
      phone: ['phone_number', 'phone_number_verified'],
      roles: ['roles'],
      custom_data: ['custom_data'],
      identities: ['identities'],
    },
    scopes: allScopes,
    conformIdTokenClaims: false,
    pkce: { required: () => true },
    rotateRefreshToken: true,
    ttl: {
      AccessToken: () => control.accessTokenLifetime,
      // A day: the clients verify an ID token that comes with a refresh, and
      // their tests move the clock hours ahead first.
      IdToken: 24 * 3600,
    },
    interactions: { url: (_ctx, interactionRecord) => `/interaction/${interactionRecord.uid}` },
    features: {
      devInteractions: { enabled: false },
      revocation: { enabled: true },
      userinfo: { enabled: true },
      resourceIndicators: {
        enabled: true,
        defaultResource: async () => undefined,
        useGrantedResource: async () => false,
        getResourceServerInfo: async (_ctx, indicator) => {
          if (indicator !== contentResource) throw new Provider.errors.InvalidTarget();
          return resourceServerInfo();
        },
      },
    },
  });
  oidcProvider = provider;
  installInteractionCookie(provider);
  provider.on('server_error', (_ctx, error) => { console.error(`Identity server: server error: ${terminalText(error.message)}`); });

  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  console.log(`Identity server listening on ${baseUrl}`);
}

main().catch((error) => {
  console.error('Identity server: could not start:', error.message);
  process.exit(1);
});
