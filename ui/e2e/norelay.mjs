// Journeys of the default build, which names no relay: the first run goes straight to the
// dashboard, and the Sync screen says in plain words that sync is off and why.
import assert from 'node:assert/strict';
import { command, heading } from './journeys.mjs';

const USER = 'nora';
const PASSWORD = 'a password long enough';

export const noRelayJourneys = [
  ['a first run without a relay goes to the dashboard with no warning page', async ({ page, openUrl }) => {
    await page.goto(openUrl);
    await page.waitForURL((u) => u.pathname === '/setup');
    await page.getByRole('button', { name: /Create New Account/ }).click();
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create Account' }).click();
    await heading(page, 'Dashboard').waitFor({ timeout: 30_000 });
    assert.equal(await page.getByText('Signed In with Warnings').count(), 0);
  }],

  ['the Sync screen says that sync is off because no relay address is set', async ({ page }) => {
    await page.evaluate(() => {
      window.history.pushState({}, '', '/settings/sync');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await heading(page, 'Sync & Encryption').waitFor();
    const off = page.locator('[data-sync-off]');
    await off.waitFor();
    const text = await off.textContent();
    assert.match(text, /^Sync is off because no relay address is set\./);
    assert.match(text, /DORVANE_RELAY_BASE_URL/);
    assert.equal(await page.locator('[data-last-sync]').textContent(), 'Never');
    assert.equal(await page.getByRole('button', { name: 'Register This Device' }).count(), 0);
    assert.equal(await page.getByText('invalid relay address').count(), 0);

    // A sync run asked for anyway says the same, and still reaches no relay.
    const run = await command(page, 'sync_now', {});
    assert.equal(run.errors.length, 1);
    assert.match(run.errors[0], /^Sync is off: no relay address is set/);
    const status = await command(page, 'get_sync_manager_status', {});
    assert.equal(status.relay_configured, false);
    assert.equal(status.relay_reached_at, null);
    assert.equal(status.registration_error, null);
  }],
];
