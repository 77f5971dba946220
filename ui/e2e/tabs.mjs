// Several tabs on one browser host: a second tab, a copy of a tab, reloads, a page on another
// port of 127.0.0.1 and the tabs it opens each leave every working tab working; the other page
// gets nothing of the host. Each journey continues from the one before it.
import assert from 'node:assert/strict';
import http from 'node:http';
import { command, createAccount, heading, pressEscape } from './journeys.mjs';
import { pageCall } from './harness.mjs';

// The page's own text once its host has gone (src/lib/stopped.ts).
const STOPPED_TEXT = 'Dorvane has stopped. Close this tab and open the new address the program prints.';
// What the host answers a tab that has not signed in since a sign-out (src/hosts/browser_host.cpp).
const SIGNED_OUT = 'Signed out: sign in again to go on';
const USER = 'tess';
const PASSWORD = 'tabs and more tabs';

const tabs = {};

const tabOf = (page) => page.evaluate(() => sessionStorage.getItem('dorvaneBridgeTab'));

/**
 * Every tab answers, through the harness and through its own bridge (the palette's search asks
 * afresh each time for the contact another tab made), and none has stopped.
 */
async function allWorking(pages, round) {
  for (const [name, page] of Object.entries(pages)) {
    assert.equal(await command(page, 'check_has_user'), true, `${name} answers (${round})`);
    await page.locator('main').click();
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search contacts, companies, deals...').fill(`Contact ${round}`);
    await page.getByRole('option', { name: new RegExp(`Tab Contact ${round}`) }).waitFor();
    await pressEscape(page);
    assert.equal(await page.getByText(STOPPED_TEXT).count(), 0, `${name} has not stopped (${round})`);
  }
}

async function makeContact(page, round) {
  const sessionId = await page.evaluate(() => localStorage.getItem('sessionId'));
  const userId = (await command(page, 'validate_session', { sessionId })).id;
  const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
  await command(page, 'create_contact', { data: { first_name: 'Tab', last_name: `Contact ${round}` }, userId, workspaceId });
}

// What a page of another origin on this machine tries, and writes down what it got.
function otherPage(appOrigin) {
  return `<!doctype html><meta charset="utf-8"><title>other</title>
<button id="open">open</button>
<script>
  window.got = {};
  const app = ${JSON.stringify(appOrigin)};
  const attempt = async (what, send) => {
    try {
      const r = await send();
      window.got[what] = 'read ' + r.status + ' ' + (await r.text()).slice(0, 80);
    } catch {
      window.got[what] = 'refused';
    }
  };
  window.tried = (async () => {
    await attempt('a key', () => fetch(app + '/__dorvane/key', { method: 'POST', headers: { 'X-Dorvane-Bridge': '1' }, credentials: 'include' }));
    await attempt('a key without the header', () => fetch(app + '/__dorvane/key', { method: 'POST', credentials: 'include' }));
    await attempt('a call', () => fetch(app + '/__dorvane/call', { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: '{}', credentials: 'include' }));
    await attempt('the page', () => fetch(app + '/', { credentials: 'include' }));
    await new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = app + '/dorvane-config.js';
      script.onload = script.onerror = resolve;
      document.head.append(script);
    });
    window.got['the configuration script'] = window.__DORVANE_CONFIG__ === undefined ? 'not run' : 'run';
  })();
  document.getElementById('open').onclick = () => window.open(app + '/');
</script>`;
}

export const tabsJourneys = [
  ['a first run in one tab', async ({ page, openUrl }) => {
    await createAccount(page, openUrl, USER, PASSWORD);
    tabs.first = page;
    await makeContact(page, 0);
  }],

  ['a second tab on the address and a copy of the first tab work beside the first', async ({ page, context, origin }) => {
    tabs.second = await context.newPage();
    await tabs.second.goto(`${origin}/`);
    await heading(tabs.second, 'Dashboard').waitFor();

    // A window the page opens on its own address starts with a copy of its session storage, as a
    // duplicated tab does.
    const firstTab = await tabOf(page);
    await page.evaluate(() => sessionStorage.setItem('copied', 'yes'));
    const [copy] = await Promise.all([context.waitForEvent('page'), page.evaluate(() => void window.open(location.href))]);
    tabs.copy = copy;
    await heading(copy, 'Dashboard').waitFor();
    assert.equal(await copy.evaluate(() => sessionStorage.getItem('copied')), 'yes', 'the copy began with the same storage');
    assert.equal(await tabOf(page), firstTab);
    const ids = new Set([firstTab, await tabOf(tabs.second), await tabOf(copy)]);
    assert.equal(ids.size, 3, 'each tab holds a key of its own');

    // Calls of the three, one after the other, each answered.
    for (let round = 1; round <= 2; round++) {
      await makeContact([null, tabs.copy, tabs.second][round], round);
      await allWorking(tabs, round);
    }
  }],

  ['reloads of the tabs leave each working', async () => {
    for (const page of [tabs.first, tabs.copy]) {
      const before = await tabOf(page);
      await page.reload();
      await heading(page, 'Dashboard').waitFor();
      assert.equal(await tabOf(page), before, 'a reload goes on with its key');
    }
    await makeContact(tabs.second, 3);
    await allWorking(tabs, 3);
  }],

  ['a page on another port gets nothing, and the tabs it opens leave the others working', async ({ context, origin }) => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(otherPage(origin));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const other = await context.newPage();
      await other.goto(`http://127.0.0.1:${server.address().port}/`);
      await other.evaluate(() => window.tried);
      assert.deepEqual(await other.evaluate(() => window.got), {
        'a key': 'refused',
        'a key without the header': 'refused',
        'a call': 'refused',
        'the page': 'refused',
        'the configuration script': 'not run',
      });
      await allWorking(tabs, 3);

      // It opens the application's address in a new tab, then goes there itself.
      const [opened] = await Promise.all([context.waitForEvent('page'), other.click('#open')]);
      await heading(opened, 'Dashboard').waitFor();
      await other.evaluate((app) => {
        window.location.href = `${app}/`;
      }, origin);
      await heading(other, 'Dashboard').waitFor();
      Object.assign(tabs, { opened, other });
      await makeContact(opened, 4);
      await allWorking(tabs, 4);
    } finally {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
  }],

  ['signing out in one tab signs out every tab: each shows the sign-in screen, and the host runs none of their calls', async () => {
    const userId = (await command(tabs.second, 'validate_session', {
      sessionId: await tabs.second.evaluate(() => localStorage.getItem('sessionId')),
    })).id;
    const workspaceId = await tabs.second.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    await tabs.copy.getByRole('button', { name: 'Sign Out' }).click();
    await tabs.copy.waitForURL((u) => u.pathname === '/login');
    for (const [name, page] of Object.entries(tabs)) {
      await page.getByRole('button', { name: 'Sign In' }).waitFor();
      assert.equal(new URL(page.url()).pathname, '/login', name);
      // What the page no longer sends, sent anyway through its bridge: refused by the host, the
      // signing-out tab's new key included.
      for (const [cmd, args] of [
        ['list_user_workspaces', { userId }],
        ['create_contact', { data: { first_name: 'After', last_name: `Sign-out ${name}` }, userId, workspaceId }],
      ]) {
        assert.deepEqual(await pageCall(page, cmd, args), { ok: false, error: SIGNED_OUT }, `${name}: ${cmd}`);
      }
      assert.equal(await command(page, 'check_has_user'), true, name);
      assert.equal(await page.getByText(STOPPED_TEXT).count(), 0, name);
    }
    // Signing in again in one tab: that tab goes on, and no contact was made while signed out.
    const page = tabs.second;
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Sign In' }).click();
    await heading(page, 'Dashboard').waitFor();
    const contacts = await command(page, 'list_contacts', { search: null, sortBy: 'last_name', sortDir: 'asc', limit: 500, offset: 0, workspaceId });
    const names = JSON.stringify(contacts);
    assert.ok(!names.includes('Sign-out'), names.slice(0, 400));
    assert.deepEqual(await pageCall(tabs.first, 'list_user_workspaces', { userId }), { ok: false, error: SIGNED_OUT });
  }],

  ['many key asks while a form is half typed: the form keeps its text and its next call works', async ({ origin }) => {
    const page = tabs.second;
    await page.goto(`${origin}/contacts`);
    await page.getByRole('button', { name: 'Add Contact' }).click();
    await page.getByLabel('First Name *').fill('Half');
    // Another tab of the address (a program holding the cookie could do the same) asks for keys
    // as fast as it can.
    const statuses = await tabs.first.evaluate(async () => {
      const out = [];
      for (let i = 0; i < 64; i++) {
        const r = await fetch('/__dorvane/key', { method: 'POST', headers: { 'X-Dorvane-Bridge': '1' } });
        out.push(r.status);
        await new Promise((resolve) => setTimeout(resolve, 30));
      }
      return out;
    });
    assert.ok(statuses.includes(429), statuses.join(' '));
    assert.ok(statuses.every((s) => s === 200 || s === 429), statuses.join(' '));
    assert.equal(await page.getByLabel('First Name *').inputValue(), 'Half');
    await page.getByLabel('Last Name *').fill('Typed');
    await page.getByRole('button', { name: 'Create Contact' }).click();
    await page.getByRole('button', { name: 'Create Contact' }).waitFor({ state: 'detached' });
    await page.getByText('Half Typed').first().waitFor();
    assert.equal(await page.getByText(STOPPED_TEXT).count(), 0);
  }],

  ['once the host has stopped, a tab says so', async ({ stopHost }) => {
    await stopHost();
    const page = tabs.second;
    await page.locator('main').click();
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search contacts, companies, deals...').fill('Contact');
    await page.getByText(STOPPED_TEXT).waitFor();
  }],
];
