// The service's own interaction cookie and the test route that completes an
// interaction from outside, as the sign-in experience API will.
//
// oidc-provider scopes its interaction cookies to the interaction's own paths
// (/interaction/<uid>, /oidc/auth/<uid>), so they never reach the API routes
// beside them. Every interaction that starts also sets `zarn_interaction`
// (path "/") to its uid; `interactionUid(req)` reads it back.

export const interactionCookieName = 'zarn_interaction';

export function installInteractionCookie(provider) {
  provider.on('interaction.started', (ctx) => {
    const interaction = ctx.oidc.entities.Interaction;
    if (!interaction) return;
    ctx.cookies.set(interactionCookieName, interaction.uid, {
      path: '/',
      httpOnly: true,
      sameSite: 'lax',
      signed: false,
      overwrite: true,
    });
  });
}

// The uid named by the request's `zarn_interaction` cookie, if any.
export function interactionUid(req) {
  for (const part of (req.headers.cookie ?? '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0 && part.slice(0, at).trim() === interactionCookieName) return decodeURIComponent(part.slice(at + 1).trim());
  }
  return undefined;
}

const epochTime = () => Math.floor(Date.now() / 1000);

// POST /__test/complete-interaction {"interaction": uid, "account"}: the login
// of `account` becomes the interaction's result; the answer names the address
// that resumes the authorization request ({"redirectTo"}).
export async function completeInteraction(provider, body) {
  if (typeof body.interaction !== 'string' || typeof body.account !== 'string' || body.account === '') {
    return [400, { error: 'interaction and account must be non-empty strings' }];
  }
  const interaction = await provider.Interaction.find(body.interaction);
  if (!interaction) return [404, { error: 'no such interaction' }];
  if (interaction.prompt?.name !== 'login') return [409, { error: `the interaction asks for ${interaction.prompt?.name}` }];
  interaction.result = { login: { accountId: body.account } };
  await interaction.save(interaction.exp - epochTime());
  return [200, { redirectTo: interaction.returnTo }];
}
