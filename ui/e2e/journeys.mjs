// Each journey continues from the one before it, in one browser host.
import assert from 'node:assert/strict';
import { rawRequest, startSession } from './harness.mjs';

const USER = 'ann';
const PASSWORD = 'correct horse battery';

/** Calls a command through the page's own bridge, as the application does. */
export function command(page, cmd, args = {}) {
  return page.evaluate(async ({ cmd, args }) => {
    const res = await fetch('/__dorvane/call', {
      method: 'POST',
      headers: {
        'X-Dorvane-Bridge': '1',
        'Content-Type': 'application/json',
        // The page's key, which the one-time address gave this tab (src/lib/bridge.ts).
        'X-Dorvane-Key': sessionStorage.getItem('dorvaneBridgeKey') ?? '',
      },
      body: JSON.stringify({ cmd, args }),
      credentials: 'same-origin',
    });
    const answer = await res.json();
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }, { cmd, args });
}

export async function signedInUserId(page) {
  const sessionId = await page.evaluate(() => localStorage.getItem('sessionId'));
  assert.ok(sessionId, 'a session id is stored');
  return (await command(page, 'validate_session', { sessionId })).id;
}

export const heading = (page, name) => page.getByRole('heading', { name, exact: true });
export const workspaceButton = (page) => page.locator('[data-slot="workspace-button"]');

/** The first-run screen's "Create New Account" path, from the one-time address to the dashboard. */
export async function createAccount(page, openUrl, username, password, workspaceName = null) {
  await page.goto(openUrl);
  await page.waitForURL((u) => u.pathname === '/setup');
  await page.getByRole('button', { name: /Create New Account/ }).click();
  await page.getByLabel('Username').fill(username);
  await page.getByLabel('Password').fill(password);
  if (workspaceName !== null) await page.getByLabel('Workspace Name').fill(workspaceName);
  await page.getByRole('button', { name: 'Create Account' }).click();
  await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
}
const syncState = (page) => page.locator('[data-slot="sync-indicator"]');

export const journeys = [
  ['first run creates an account and lands on the dashboard', async ({ page, openUrl }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    await page.getByText('Welcome to Dorvane').waitFor();
    await page.getByRole('button', { name: /Create New Account/ }).click();
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create Account' }).click();
    await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
    assert.equal(new URL(page.url()).pathname, '/');
    await workspaceButton(page).getByText(`${USER}'s Workspace`).waitFor();
    const keys = await page.evaluate(() => Object.keys(localStorage).sort());
    assert.deepEqual(keys, ['activeWorkspaceId', 'activeWorkspaceName', 'sessionId']);
  }],

  ['a reload keeps the session and the workspace', async ({ page }) => {
    await page.reload();
    await heading(page, 'Dashboard').waitFor();
    await workspaceButton(page).getByText(`${USER}'s Workspace`).waitFor();
  }],

  ['Ctrl+K finds a contact made through a command and opens it', async ({ page }) => {
    const userId = await signedInUserId(page);
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const contact = await command(page, 'create_contact', {
      data: { first_name: 'Zelda', last_name: 'Quillfeather' },
      userId,
      workspaceId,
    });
    await page.locator('main').click();
    await page.keyboard.press('Control+k');
    const input = page.getByPlaceholder('Search contacts, companies, deals...');
    await input.fill('Quillfeather');
    const hit = page.getByRole('option', { name: /Zelda Quillfeather/ });
    await hit.waitFor();
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => u.pathname === `/contacts/${encodeURIComponent(contact.id)}`);
    assert.equal(await input.count(), 0, 'the palette closed');
  }],

  ['the sync indicator goes from pending to synced after Sync Now', async ({ page }) => {
    await page.reload();
    await syncState(page).and(page.locator('[data-state="pending"]')).waitFor();
    await syncState(page).click();
    await syncState(page).and(page.locator('[data-state="synced"]')).waitFor({ timeout: 30_000 });
    const status = await command(page, 'get_sync_manager_status');
    assert.equal(status.pending_outbound, 0);
    assert.deepEqual(status.last_sync_result?.errors, [], JSON.stringify(status));
    assert.ok(status.last_sync_result.pushed > 0, JSON.stringify(status));
  }],

  ['sign out, a wrong password, then sign in', async ({ page }) => {
    await page.getByRole('button', { name: 'Sign Out' }).click();
    await page.waitForURL((u) => u.pathname === '/login');
    await page.getByText('Sign in to your account').waitFor();
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), []);
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password').fill('wrong password');
    await page.getByRole('button', { name: 'Sign In' }).click();
    assert.equal(await page.getByRole('alert').textContent(), 'Invalid password');
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign In' }).click();
    await heading(page, 'Dashboard').waitFor();
    await workspaceButton(page).getByText(`${USER}'s Workspace`).waitFor();
  }],

  ['the host refuses requests without the cookie or the key, with a wrong Host or a foreign Origin', async ({ page, context, origin }) => {
    const port = new URL(origin).port;
    const cookies = await context.cookies(origin);
    assert.equal(cookies.length, 1);
    const cookie = `${cookies[0].name}=${cookies[0].value}`;
    const key = await page.evaluate(() => sessionStorage.getItem('dorvaneBridgeKey'));
    assert.match(String(key), /^[0-9a-f]{64}$/, 'the page keeps its key');
    assert.equal(new URL(page.url()).hash, '', 'the key is off the address');
    const call = JSON.stringify({ cmd: 'check_has_user', args: {} });
    const bridge = { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json', 'X-Dorvane-Key': key };
    const { 'X-Dorvane-Key': _, ...keyless } = bridge;

    const good = await rawRequest(`${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie }, body: call });
    assert.equal(good.status, 200);
    assert.deepEqual(JSON.parse(good.body), { ok: true, value: true });
    const served = await rawRequest(`${origin}/`, { headers: { Cookie: cookie } });
    assert.equal(served.status, 200);
    assert.match(String(served.headers['content-security-policy']), /script-src 'self'/);

    const refused = [
      ['no cookie (page)', `${origin}/`, {}],
      ['no cookie (bridge)', `${origin}/__dorvane/call`, { method: 'POST', headers: bridge, body: call }],
      ['the cookie without the key', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...keyless, Cookie: cookie }, body: call }],
      ['wrong Host', `${origin}/`, { headers: { Cookie: cookie, Host: `evil.example:${port}` } }],
      ['foreign Origin', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie, Origin: 'http://evil.example' }, body: call }],
      ['no bridge header', `${origin}/__dorvane/call`, { method: 'POST', headers: { 'Content-Type': 'application/json', Cookie: cookie }, body: call }],
    ];
    for (const [what, url, init] of refused) {
      const res = await rawRequest(url, init);
      assert.equal(res.status, 403, what);
      assert.equal(res.headers['access-control-allow-origin'], undefined, what);
    }
  }],

  ['a second device signs in with the relay account and gets its data', async ({ page: first, relay }) => {
    // A fresh data folder on the same relay: the page checks the password with the relay itself.
    const second = await startSession({ relay });
    try {
      const { page } = second;
      await page.goto(second.openUrl);
      await page.getByRole('button', { name: /I Already Have an Account/ }).click();
      await page.getByLabel('Username').fill(USER);
      await page.getByLabel('Password').fill('wrong password');
      await page.getByRole('button', { name: 'Sign In' }).click();
      assert.equal(await page.getByRole('alert').textContent(), 'Error: Invalid username or password');
      await page.getByLabel('Password').fill(PASSWORD);
      await page.getByRole('button', { name: 'Sign In' }).click();
      await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
      // Signed in without a device code: no empty workspace of its own, but the way to the data.
      await page.getByText('Your workspaces are on your other devices. On one of them open Sync → Add a Device, then enter the code here.').waitFor();
      const code = await command(first, 'create_device_link', { userId: await signedInUserId(first) });
      await page.getByLabel('Device Code').fill(code);
      await page.getByRole('button', { name: 'Link Device' }).click();
      await workspaceButton(page).getByText(`${USER}'s Workspace`).waitFor({ timeout: 30_000 });
      await page.getByLabel('Device Code').waitFor({ state: 'detached' });
      assert.deepEqual(second.pageErrors, []);
    } finally {
      await second.close();
    }
  }],
];
