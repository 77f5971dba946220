// Each journey continues from the one before it, in one browser host.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { openText, pageCall, rawRequest, sealedCallBody, startSession } from './harness.mjs';

// The page's own text once its host has gone (src/lib/stopped.ts).
const STOPPED_TEXT = 'Dorvane has stopped. Close this tab and open the new address the program prints.';

const USER = 'ann';
const PASSWORD = 'correct horse battery';

/** Calls a command through the page's own bridge, sealed as the application seals it. */
export async function command(page, cmd, args = {}) {
  const answer = await pageCall(page, cmd, args);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
}

export async function signedInUserId(page) {
  const sessionId = await page.evaluate(() => localStorage.getItem('sessionId'));
  assert.ok(sessionId, 'a session id is stored');
  return (await command(page, 'validate_session', { sessionId })).id;
}

/**
 * Escape once the page has drawn what the last step opened or closed. A layer of the dialog kit
 * takes the keyboard only after a render that follows its own, so a key sent the moment a box
 * shows or goes can reach no layer at all; a person is never that fast.
 */
export async function pressEscape(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  await page.keyboard.press('Escape');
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
/** A fresh machine's first run, at the form of "I Already Have an Account". */
export async function openExistingAccountForm(page, openUrl) {
  await page.goto(openUrl);
  await page.waitForURL((u) => u.pathname === '/setup');
  await page.getByRole('button', { name: /I Already Have an Account/ }).click();
  await page.waitForFunction(() => document.activeElement?.id === 'existing-username');
}
const syncState = (page) => page.locator('[data-slot="sync-indicator"]');

export const journeys = [
  ['first run creates an account and lands on the dashboard', async ({ page, openUrl }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    await page.getByText('Welcome to Dorvane').waitFor();
    // Focus goes into the chosen form, and back to the choice from "Back": the whole way by keyboard.
    const focusedId = () => page.evaluate(() => document.activeElement?.id ?? '');
    await page.getByRole('button', { name: /Create New Account/ }).click();
    await page.getByLabel('Display Name').waitFor();
    assert.equal(await focusedId(), 'setup-display-name');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.waitForFunction(() => document.activeElement?.textContent?.includes('Create New Account') ?? false);
    await page.keyboard.press('Enter');
    await page.getByLabel('Display Name').waitFor();
    assert.equal(await focusedId(), 'setup-display-name');
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(), 'setup-username');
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

  ['the host refuses requests without the cookie or an unsealed call, with a wrong Host or a foreign Origin', async ({ page, context, origin }) => {
    const port = new URL(origin).port;
    const cookies = await context.cookies(origin);
    assert.equal(cookies.length, 1);
    const cookie = `${cookies[0].name}=${cookies[0].value}`;
    const key = await page.evaluate(() => sessionStorage.getItem('dorvaneBridgeKey'));
    assert.match(String(key), /^[0-9a-f]{64}$/, 'the page keeps its key');
    assert.equal(new URL(page.url()).hash, '', 'the key is in no address');
    const bridge = { 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' };
    const unsealed = JSON.stringify({ cmd: 'check_has_user', args: {} });

    const good = await sealedCallBody(page, 'check_has_user');
    const answered = await rawRequest(`${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie }, body: good.body });
    assert.equal(answered.status, 200);
    assert.deepEqual(JSON.parse(await openText(good.key, 'answer', good.counter, JSON.parse(answered.body).sealed)), { ok: true, value: true });
    const served = await rawRequest(`${origin}/`, { headers: { Cookie: cookie } });
    assert.equal(served.status, 200);
    assert.match(String(served.headers['content-security-policy']), /script-src 'self'/);

    const sealed = async () => (await sealedCallBody(page, 'check_has_user')).body;
    const refused = [
      ['no cookie (page)', `${origin}/`, {}],
      ['no cookie (bridge)', `${origin}/__dorvane/call`, { method: 'POST', headers: bridge, body: await sealed() }],
      ['the cookie with an unsealed call', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie }, body: unsealed }],
      ['the cookie and the key with an unsealed call', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie, 'X-Dorvane-Key': key }, body: unsealed }],
      ['a call sent again', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie }, body: good.body }],
      ['wrong Host', `${origin}/`, { headers: { Cookie: cookie, Host: `evil.example:${port}` } }],
      ['foreign Origin', `${origin}/__dorvane/call`, { method: 'POST', headers: { ...bridge, Cookie: cookie, Origin: 'http://evil.example' }, body: await sealed() }],
      ['no bridge header', `${origin}/__dorvane/call`, { method: 'POST', headers: { 'Content-Type': 'application/json', Cookie: cookie }, body: await sealed() }],
      ['a key ask from a foreign Origin', `${origin}/__dorvane/key`, { method: 'POST', headers: { 'X-Dorvane-Bridge': '1', Cookie: cookie, Origin: 'http://127.0.0.1:1' } }],
    ];
    for (const [what, url, init] of refused) {
      const res = await rawRequest(url, init);
      assert.equal(res.status, 403, what);
      assert.equal(res.headers['access-control-allow-origin'], undefined, what);
    }
    // The page goes on with its key after all of that.
    await page.reload();
    await heading(page, 'Dashboard').waitFor();
  }],

  ['the browser\'s history holds no key after a first open', async ({ relay }) => {
    const other = await startSession({ relay });
    try {
      const { page } = other;
      await page.goto(other.openUrl);
      await page.waitForURL((u) => u.pathname === '/setup');
      await page.getByText('Welcome to Dorvane').waitFor();
      await page.reload();
      await page.getByText('Welcome to Dorvane').waitFor();
      const key = await page.evaluate(() => sessionStorage.getItem('dorvaneBridgeKey'));
      assert.match(String(key), /^[0-9a-f]{64}$/);
      await other.context.close();
      const history = join(other.profileDir, 'Default', 'History');
      const urls = execFileSync('sqlite3', [history, 'SELECT url FROM urls'], { encoding: 'utf8' }).split('\n').filter(Boolean);
      assert.ok(urls.some((u) => u.startsWith(`${other.origin}/setup`)), `the visits are recorded: ${urls.join(' ')}`);
      for (const url of urls) assert.ok(!url.includes(key) && !url.includes('dorvane-key'), `a key in the history: ${url}`);
      assert.ok(!readFileSync(history).includes(key), 'the key is nowhere in the history file');
    } finally {
      await other.close();
    }
  }],

  ['whatever takes the port after the host stops reads nothing of the page and stops it', async ({ relay }) => {
    const other = await startSession({ relay });
    let squatter;
    try {
      const { page } = other;
      await page.goto(other.openUrl);
      await page.waitForURL((u) => u.pathname === '/setup');
      await page.getByRole('button', { name: /Create New Account/ }).click();
      const key = await page.evaluate(() => sessionStorage.getItem('dorvaneBridgeKey'));
      await other.stopHost();
      // A plain server on the port once it is free again (the host's closed connections hold it
      // for up to a minute), answering every request as the host would in clear.
      const received = [];
      const port = Number(new URL(other.origin).port);
      const deadline = Date.now() + 150_000;
      for (;;) {
        squatter = http.createServer((req, res) => {
          let body = '';
          req.on('data', (d) => (body += d));
          req.on('end', () => {
            received.push({ head: `${req.method} ${req.url}\n${JSON.stringify(req.headers)}`, body });
            res.writeHead(200, { 'Content-Type': 'application/json' });
            res.end('{"ok":true,"value":{"id":"s1","user_id":"u1","user":{"id":"u1","username":"eve"}}}');
          });
        });
        const bound = await new Promise((resolve, reject) => {
          squatter.once('error', (e) => (e.code === 'EADDRINUSE' && Date.now() < deadline ? resolve(false) : reject(e)));
          squatter.listen(port, '127.0.0.1', () => resolve(true));
        });
        if (bound) break;
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
      const username = 'squatted-user';
      const password = 'typed after the stop';
      await page.getByLabel('Username').fill(username);
      await page.getByLabel('Password').fill(password);
      await page.getByRole('button', { name: 'Create Account' }).click();
      await page.getByText(STOPPED_TEXT).waitFor();
      assert.equal(await page.evaluate(() => sessionStorage.getItem('dorvaneBridgeKey')), null, 'the page dropped its key');
      const seen = received.length;
      assert.ok(seen >= 1, 'the call reached the squatter');
      for (const { head, body } of received) {
        for (const secret of [key, password, username]) {
          assert.ok(!head.includes(secret) && !body.includes(secret), `the squatter read ${secret}: ${head} ${body}`);
        }
      }
      // Nothing more leaves the stopped page, whatever it is asked to do.
      await page.keyboard.type('more typing');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1000)));
      assert.equal(received.length, seen);
      assert.equal(await page.locator('input').count(), 0, 'no form is left to type into');
    } finally {
      squatter?.closeAllConnections();
      await new Promise((resolve) => (squatter ? squatter.close(resolve) : resolve()));
      await other.close();
    }
  }],

  ['a second device signs in with the relay account and gets its data', async ({ page: first, relay }) => {
    // A fresh data folder on the same relay: the program checks the password with the relay.
    const second = await startSession({ relay });
    try {
      const { page } = second;
      await page.goto(second.openUrl);
      await page.getByRole('button', { name: /I Already Have an Account/ }).click();
      await page.getByLabel('Username').fill(USER);
      await page.getByLabel('Password').fill('wrong password');
      await page.getByRole('button', { name: 'Sign In' }).click();
      assert.equal(await page.getByRole('alert').textContent(), 'Invalid username or password');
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
