// Mints ID tokens for the client's verification tests: good ones by each
// algorithm and bad ones of every kind a verifier must refuse, with the key
// sets to judge them by. Prints one JSON object:
//   {"keySets": {"main", "rotated", "single"}, "tokens": {"<name>": "<compact JWS>"}}
//   node mint-id-tokens.js --issuer ISS --client-id ID --now SECONDS
import crypto from 'node:crypto';
import process from 'node:process';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    issuer: { type: 'string' },
    'client-id': { type: 'string' },
    now: { type: 'string' },
  },
});
const issuer = options.issuer;
const clientId = options['client-id'];
const now = Number(options.now);
if (!issuer || !clientId || !Number.isFinite(now)) {
  console.error('usage: mint-id-tokens.js --issuer ISS --client-id ID --now SECONDS');
  process.exit(2);
}

const b64 = (data) => Buffer.from(data).toString('base64url');

function rsaKey(kid) {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  return { kid, privateKey, publicKey, jwk: { ...publicKey.export({ format: 'jwk' }), kid, use: 'sig' } };
}

function ecKey(kid, namedCurve) {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve });
  return { kid, privateKey, publicKey, jwk: { ...publicKey.export({ format: 'jwk' }), kid, use: 'sig' } };
}

const rsa = rsaKey('rsa-1');
const p256 = ecKey('ec-256', 'P-256');
const p384 = ecKey('ec-384', 'P-384');
const stranger = rsaKey('rsa-1'); // another key under the same id
const rotated = rsaKey('rsa-2');

const digestOf = (alg) => `sha${alg.slice(2)}`;

function sign(alg, key, input) {
  if (alg === 'none') return '';
  if (alg.startsWith('HS')) return crypto.createHmac(digestOf(alg), key).update(input).digest('base64url');
  const options = { key };
  if (alg.startsWith('PS')) Object.assign(options, { padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: Number(alg.slice(2)) / 8 });
  if (alg.startsWith('ES')) options.dsaEncoding = 'ieee-p1363';
  return crypto.sign(digestOf(alg), Buffer.from(input), options).toString('base64url');
}

function token({ alg = 'RS256', key = rsa.privateKey, kid = rsa.kid, claims = {} } = {}) {
  const header = { alg, typ: 'JWT' };
  if (kid !== null) header.kid = kid;
  const payload = { iss: issuer, aud: clientId, sub: 'alice', iat: now, exp: now + 3600, ...claims };
  const input = `${b64(JSON.stringify(header))}.${b64(JSON.stringify(payload))}`;
  return `${input}.${sign(alg, key, input)}`;
}

const good = token();
const tokens = {
  rs256: good,
  ps256: token({ alg: 'PS256' }),
  es256: token({ alg: 'ES256', key: p256.privateKey, kid: p256.kid }),
  es384: token({ alg: 'ES384', key: p384.privateKey, kid: p384.kid }),
  audienceList: token({ claims: { aud: ['another-client', clientId], azp: clientId } }),
  iatWithinAllowance: token({ claims: { iat: now + 30 } }),
  noKid: token({ kid: null }),
  rotatedNew: token({ key: rotated.privateKey, kid: rotated.kid }),
  wrongIssuer: token({ claims: { iss: `${issuer}/other` } }),
  wrongAudience: token({ claims: { aud: 'another-client' } }),
  foreignAuthorizedParty: token({ claims: { aud: [clientId, 'another-client'], azp: 'another-client' } }),
  expired: token({ claims: { iat: now - 7200, exp: now - 10 } }),
  expiresNow: token({ claims: { exp: now } }),
  issuedInFuture: token({ claims: { iat: now + 3600, exp: now + 7200 } }),
  algNone: token({ alg: 'none' }),
  hs256WithPublicKey: token({ alg: 'HS256', key: rsa.publicKey.export({ type: 'spki', format: 'pem' }) }),
  otherKey: token({ key: stranger.privateKey }),
  unknownKid: token({ kid: 'rsa-9' }),
  truncated: good.slice(0, good.length - 20),
  alteredClaims: `${good.split('.')[0]}.${b64(JSON.stringify({ iss: issuer, aud: clientId, sub: 'mallory', iat: now, exp: now + 3600 }))}.${good.split('.')[2]}`,
  ecAlgorithmOnRsaKey: token({ alg: 'ES256', key: p256.privateKey, kid: rsa.kid }),
  missingExpiry: token({ claims: { exp: undefined } }),
  notJws: 'not-a-token',
};

console.log(JSON.stringify({
  keySets: {
    main: { keys: [rsa.jwk, p256.jwk, p384.jwk] },
    rotated: { keys: [rotated.jwk] },
    single: { keys: [{ ...rsa.jwk, kid: undefined }] },
  },
  tokens,
}));
