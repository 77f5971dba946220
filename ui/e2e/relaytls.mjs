// A relay on a CA of its own, as a user's would be: only the program is told of the CA
// (DORVANE_RELAY_CA_FILE), never the browser, so every relay question of the screens must go
// through the program. Then the relay stops and comes back: the screens say so in sentences and
// recover without anyone restarting anything.
import assert from 'node:assert/strict';
import { command, createAccount, heading, openExistingAccountForm, signedInUserId, pressEscape } from './journeys.mjs';
import { startSession } from './harness.mjs';

const USER = 'rita';
const PASSWORD = 'a relay of her own';
const UNREACHABLE = 'The relay could not be reached. Your records stay on this device and sync once the relay answers.';

async function goTo(page, origin, path) {
  await page.goto(origin + path);
}

async function syncNow(page) {
  await page.getByRole('button', { name: /Sync Now/ }).click();
  const box = page.locator('[data-sync-result]');
  await box.waitFor({ timeout: 60_000 });
  return {
    state: await box.getAttribute('data-sync-result'),
    headline: (await box.locator('span.font-medium').textContent()).trim(),
    lines: await box.locator('p').allTextContents(),
  };
}

async function lookUp(page, origin, name) {
  await goTo(page, origin, '/settings/members');
  await page.getByRole('button', { name: 'Add Member' }).click();
  await page.getByLabel('Username *').fill(name);
  await page.getByRole('button', { name: 'Lookup' }).click();
  const answer = page.locator('[data-lookup="found"], [data-lookup="not_found"], [data-lookup="failed"]');
  await answer.waitFor({ timeout: 30_000 });
  const result = { state: await answer.getAttribute('data-lookup'), text: (await answer.textContent()).trim() };
  await pressEscape(page);
  return result;
}

const serverState = (page) => page.locator('[data-server-state]');
const syncIndicator = (page) => page.locator('[data-slot="sync-indicator"]');

export const relayTlsJourneys = [
  ['a relay on its own CA: sign-in elsewhere and the look-up go through the program', async ({ page, openUrl, origin, relay }) => {
    await createAccount(page, openUrl, USER, PASSWORD, 'Rita Works');
    await goTo(page, origin, '/settings/sync');
    assert.equal((await syncNow(page)).state, 'ok');
    await serverState(page).getByText('Connected', { exact: true }).waitFor();

    const second = await startSession({ relay });
    const p = second.page;
    try {
      await openExistingAccountForm(p, second.openUrl);
      await p.getByLabel('Username').fill(USER);
      await p.getByLabel('Password').fill('not her password');
      await p.getByRole('button', { name: 'Sign In' }).click();
      assert.equal((await p.getByRole('alert').textContent()).trim(), 'Invalid username or password');
      await p.getByLabel('Password').fill(PASSWORD);
      await p.getByRole('button', { name: 'Sign In' }).click();
      await p.waitForURL((u) => u.pathname === '/', { timeout: 60_000 });
      assert.equal(await p.getByText('Failed to fetch').count(), 0);
      assert.ok(await signedInUserId(p));
    } finally {
      await second.close();
    }

    assert.deepEqual(await lookUp(page, origin, ' Rita '), { state: 'found', text: `Account found: ${USER}` });
    assert.deepEqual(await lookUp(page, origin, 'nobody'), {
      state: 'not_found',
      text: 'No account found. They need to create a Dorvane account first.',
    });
  }],

  ['while the relay is down every screen says so in a sentence, and the next sync recovers', async ({ page, origin, relay }) => {
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const userId = await signedInUserId(page);
    await relay.stop();
    try {
      await command(page, 'create_contact', { data: { first_name: 'Ada', last_name: 'Byron' }, userId, workspaceId });
      await goTo(page, origin, '/settings/sync');
      await heading(page, 'Sync & Encryption').waitFor();
      const down = await syncNow(page);
      // Nothing was synced: the headline, the Server card, "Last sync" and the indicator say so alike.
      assert.equal(down.state, 'failed');
      assert.equal(down.headline, 'Sync failed');
      await syncIndicator(page).and(page.locator('[data-state="error"]')).waitFor();
      assert.match(await page.locator('[data-last-sync]').textContent(), /: the relay did not answer/);
      // What still waits; then one sentence for the run, the technical text after it, and no
      // workspace id anywhere.
      assert.equal(down.lines.length, 2, down.lines.join('\n'));
      assert.match(down.lines[0], /^(1 change of this device still waits|\d+ changes of this device still wait) to be sent; the next sync sends (it|them)\.$/);
      assert.ok(down.lines[1].startsWith(UNREACHABLE + ' Detail: Network: '), down.lines[1]);
      assert.ok(!down.lines[1].includes(workspaceId.slice(0, 8)), down.lines[1]);
      await serverState(page).getByText('Relay not answering', { exact: true }).waitFor();
      assert.match(await page.locator('[data-relay-away]').textContent(), /^The relay did not answer the last sync \(/);
      assert.equal(await page.getByText('Server sequence').count(), 0);

      const lookup = await lookUp(page, origin, USER);
      assert.equal(lookup.state, 'failed');
      assert.ok(lookup.text.startsWith('The relay could not be reached, so the account could not be looked up.'), lookup.text);
    } finally {
      await relay.start();
    }

    await goTo(page, origin, '/settings/sync');
    const back = await syncNow(page);
    assert.equal(back.state, 'ok', back.lines.join('\n'));
    assert.equal(back.headline, 'Sync successful');
    await serverState(page).getByText('Connected', { exact: true }).waitFor();
    assert.equal(await page.locator('[data-relay-away]').count(), 0);
    assert.equal(await page.locator('[data-pending-outbound]').textContent(), '0');
  }],
  ['a push whose answer is cut: the Sync screen tells one story of the run, and the next run sends it', async ({ page, origin, relay }) => {
    const workspaceId = await page.evaluate(() => localStorage.getItem('activeWorkspaceId'));
    const userId = await signedInUserId(page);
    await command(page, 'create_contact', { data: { first_name: 'Cut', last_name: 'Answer' }, userId, workspaceId });
    assert.equal(await relay.control('fault /workspace-sync/push drop'), 'ok');
    try {
      await goTo(page, origin, '/settings/sync');
      const cut = await syncNow(page);
      assert.equal(cut.state, 'failed', cut.lines.join('\n'));
      assert.equal(cut.headline, 'Sync failed');
      assert.ok(cut.lines.length >= 1);
      // Nothing was synced, whether the relay answered the run's other requests or not: no
      // green "Connected", and "Last sync" says the same as the card.
      const card = page.locator('[data-server-state="failed"], [data-server-state="away"]');
      await card.waitFor();
      const state = await card.getAttribute('data-server-state');
      assert.equal((await card.textContent()).trim(), state === 'failed' ? 'Last sync failed' : 'Relay not answering');
      await syncIndicator(page).and(page.locator('[data-state="error"]')).waitFor();
      assert.match(await page.locator('[data-last-sync]').textContent(), state === 'failed' ? /: failed$/ : /: the relay did not answer/);
    } finally {
      assert.equal(await relay.control('clear'), 'ok');
    }
    const again = await syncNow(page);
    assert.equal(again.state, 'ok', again.lines.join('\n'));
    await serverState(page).getByText('Connected', { exact: true }).waitFor();
    await syncIndicator(page).and(page.locator('[data-state="synced"]')).waitFor();
    assert.equal(await page.locator('[data-pending-outbound]').textContent(), '0');
  }],
];
